#pragma once
// Small owners of SQLite objects for the package database: a prepared statement that is
// finalized on every path, and a transaction that rolls back unless committed.  Each
// failing call raises SQLiteDbException with the caller's message.  One thread at a time.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace hm::sqlite {

class Statement {
public:
    // sqlite3_prepare_v2; failure raises SQLiteDbException(failMessage).
    Statement(sqlite3* db, std::string_view sql, const char* failMessage);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1; texts are bound whole, as a transient copy.
    void bind(int index, int value, const char* failMessage);
    void bind(int index, int64_t value, const char* failMessage);
    void bind(int index, std::string_view value, const char* failMessage);

    // True while a row is available; false when done.  Any other result raises.
    bool step(const char* failMessage);
    // The step must finish without a row.
    void stepDone(const char* failMessage);
    void reset(const char* failMessage);
    void clearBindings(const char* failMessage);

    int columnInt(int column) const;
    int64_t columnInt64(int column) const;
    bool columnIsNull(int column) const;
    // The whole text, embedded NUL bytes included; NULL reads as "".
    std::string columnText(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs one statement without results (sqlite3_exec).
void exec(sqlite3* db, const char* sql, const char* failMessage);

// "begin transaction" now; "rollback" at destruction unless commit() ran.
class Transaction {
public:
    Transaction(sqlite3* db, const char* beginFailMessage);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const char* failMessage);

private:
    sqlite3* db_;
    bool open_ = true;
};

} // namespace hm::sqlite
