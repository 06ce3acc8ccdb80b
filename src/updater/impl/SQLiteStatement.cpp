/*
 * Wraps prepared statements, single commands and transactions of SQLite so that a failing call
 * becomes an exception carrying the caller's message and the library's own text. A Statement is
 * prepared by its constructor, then bound and stepped, its columns read while a row is current,
 * and reset before another run. The error text and code come from the connection, not from the
 * failed call's result, so the exception must be built before anything else uses that connection.
 */
#include "updater/impl/SQLiteStatement.h"

#include "updater/impl/PackageDb.h"
#include "updater/impl/QuotedPath.h"

#include <string>

namespace hm::sqlite {

namespace {

// The library's words, and for records another program holds past the busy timeout, what
// the user can do about it.
std::string failureText(sqlite3* db, const std::string& message)
{
    if (db == nullptr)
        return message + ": out of memory";
    std::string text = message + ": " + sqlite3_errmsg(db);
    // The low byte is the primary result code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
    const int code = sqlite3_errcode(db) & 0xff;
    // In-memory and temporary databases have no file name, so they keep the plain text.
    const char* file = sqlite3_db_filename(db, "main");
    if ((code == SQLITE_BUSY || code == SQLITE_LOCKED) && file != nullptr && *file != '\0')
        text = "The package records " + quotedPath(file) +
               " are held by another program, which did not let them go within 30 s; close it, then run this "
               "again (" + text + ").";
    return text;
}

} // namespace

SQLiteDbException::SQLiteDbException(sqlite3* db, const std::string& message)
    : CryptDbException(failureText(db, message)), code(db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM)
{
}

Statement::Statement(sqlite3* db, std::string_view sql, const char* failMessage) : db_(db)
{
    // The length is passed because a string_view need not end in NUL. SQL holding only blanks or
    // comments prepares with success but yields no statement, hence the second test.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK
        || !stmt_) {
        // The destructor does not run when a constructor throws; finalizing null does nothing.
        sqlite3_finalize(stmt_);
        throw SQLiteDbException(db, failMessage);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, int value, const char* failMessage)
{
    if (sqlite3_bind_int(stmt_, index, value) != SQLITE_OK)
        throw SQLiteDbException(db_, failMessage);
}

void Statement::bind(int index, int64_t value, const char* failMessage)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        throw SQLiteDbException(db_, failMessage);
}

void Statement::bind(int index, std::string_view value, const char* failMessage)
{
    // A null pointer would bind NULL; an empty text stays an empty text.
    if (sqlite3_bind_text64(stmt_, index, value.data() ? value.data() : "", value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8)
        != SQLITE_OK)
        throw SQLiteDbException(db_, failMessage);
}

bool Statement::step(const char* failMessage)
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SQLiteDbException(db_, failMessage);
}

void Statement::stepDone(const char* failMessage)
{
    if (sqlite3_step(stmt_) != SQLITE_DONE)
        throw SQLiteDbException(db_, failMessage);
}

void Statement::reset(const char* failMessage)
{
    // SQLite reports the last step's failure again here, so a reset after a failed step raises
    // too. Bound values survive a reset.
    if (sqlite3_reset(stmt_) != SQLITE_OK)
        throw SQLiteDbException(db_, failMessage);
}

void Statement::clearBindings(const char* failMessage)
{
    if (sqlite3_clear_bindings(stmt_) != SQLITE_OK)
        throw SQLiteDbException(db_, failMessage);
}

int Statement::columnInt(int column) const { return sqlite3_column_int(stmt_, column); }

int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

// Ask this before reading the column, since a conversion leaves its type undefined.
bool Statement::columnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::columnText(int column) const
{
    // The text is fetched before its length, so that the byte count is that of the UTF-8 form.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text)
        return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

void exec(sqlite3* db, const char* sql, const char* failMessage)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SQLiteDbException(db, failMessage);
}

Transaction::Transaction(sqlite3* db, const char* beginFailMessage) : db_(db)
{
    // A plain begin takes no lock yet, so a busy database shows up at a later statement.
    exec(db, "begin transaction", beginFailMessage);
}

Transaction::~Transaction()
{
    // A failed statement may already have ended the transaction; then this is a no-op.
    if (open_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
}

void Transaction::commit(const char* failMessage)
{
    exec(db_, "commit", failMessage);
    // Reached only after a successful commit; a failed one leaves the rollback to the destructor.
    open_ = false;
}

} // namespace hm::sqlite
