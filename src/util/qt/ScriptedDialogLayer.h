#pragma once
// The dialog layer of the tests: every prompt is recorded, and each prompt that wants
// an answer takes the next one from the script.  An answer of the wrong kind, or none
// left, throws std::logic_error naming the prompt, so a test sees an unexpected prompt
// as a failure instead of a hang.  GUI thread only.
//
//   ScriptedDialogLayer dialogs;           // installs itself, uninstalls when destroyed
//   dialogs.answer(1);                     // the next question: Yes
//   dialogs.answer(QString("sunset"));     // the next name prompt or single path
//   dialogs.answerCancel();                // the next prompt is cancelled or closed

#include "util/qt/DialogLayer.h"

#include <deque>
#include <variant>
#include <vector>

namespace hm::util {

class ScriptedDialogLayer : public DialogLayer {
public:
    enum class Kind { Information, Question, AskText, ExistingDirectory, OpenFileNames, SaveFileName, Critical };
    struct Prompt {
        Kind kind;
        QString text;  // the message, or the dialog's caption
    };

    ScriptedDialogLayer();
    ~ScriptedDialogLayer() override;
    ScriptedDialogLayer(const ScriptedDialogLayer&) = delete;
    ScriptedDialogLayer& operator=(const ScriptedDialogLayer&) = delete;

    // A question's button (1 Yes, 0 No).
    void answer(int button);
    // A name prompt's text, a folder, or a file to open or save.
    void answer(const QString& text);
    // The files of an open dialog.
    void answer(const QStringList& files);
    // The prompt is cancelled (a question's window closed: 0).
    void answerCancel();

    // Every prompt so far, in order; notices and critical boxes take no answer.
    const std::vector<Prompt>& prompts() const { return prompts_; }
    std::size_t answersLeft() const { return script_.size(); }

    void information(const QString& text) override;
    int question(const QString& text) override;
    std::optional<QString> askText(const QString& text, const QString& proposed) override;
    QString existingDirectory(QWidget* parent, const QString& caption) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    void critical(const QString& title, const QString& text, const QString& details) override;

private:
    using Answer = std::variant<std::monostate, int, QString, QStringList>;
    Answer next(Kind kind, const QString& text);
    template <class T>
    std::optional<T> nextOf(Kind kind, const QString& text);

    std::deque<Answer> script_;
    std::vector<Prompt> prompts_;
    DialogLayer* previous_;
};

} // namespace hm::util
