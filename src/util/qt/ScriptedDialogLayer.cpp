/*
 * Stands in for real dialogs by playing back a queue of prepared answers. The answer methods
 * append to the queue; each prompt that needs a reply goes through nextOf and next, which record
 * it and take the front entry. Answers must therefore be queued in the order the prompts will
 * come.
 */
#include "util/qt/ScriptedDialogLayer.h"

#include <stdexcept>

namespace hm::util {

ScriptedDialogLayer::ScriptedDialogLayer() : previous_(DialogLayer::install(this)) {}

ScriptedDialogLayer::~ScriptedDialogLayer()
{
    // Puts back the layer found at construction, so nested instances must be destroyed in reverse
    // order.
    DialogLayer::install(previous_);
}

void ScriptedDialogLayer::answer(int button)
{
    script_.emplace_back(button);
}

void ScriptedDialogLayer::answer(const QString& text)
{
    script_.emplace_back(text);
}

void ScriptedDialogLayer::answer(const QStringList& files)
{
    script_.emplace_back(files);
}

void ScriptedDialogLayer::answerCancel()
{
    script_.emplace_back(std::monostate{});
}

ScriptedDialogLayer::Answer ScriptedDialogLayer::next(Kind kind, const QString& text)
{
    // Recorded before the script is checked, so a prompt that throws is still listed in prompts().
    prompts_.push_back({kind, text});
    if (script_.empty())
        throw std::logic_error("scripted dialogs: no answer left for \"" + text.toStdString() + "\"");
    Answer a = std::move(script_.front());
    script_.pop_front();
    return a;
}

// The answer as T; nothing for a cancel.
template <class T>
std::optional<T> ScriptedDialogLayer::nextOf(Kind kind, const QString& text)
{
    // The answer leaves the queue here, even when its type turns out not to fit.
    Answer a = next(kind, text);
    if (std::holds_alternative<std::monostate>(a))
        return std::nullopt;
    if (!std::holds_alternative<T>(a))
        throw std::logic_error("scripted dialogs: the next answer does not fit \"" + text.toStdString() + "\"");
    return std::get<T>(std::move(a));
}

void ScriptedDialogLayer::information(const QString& text)
{
    // Recorded directly, without next, so a notice never uses up an answer.
    prompts_.push_back({Kind::Information, text});
}

int ScriptedDialogLayer::question(const QString& text)
{
    // A cancel counts as 0, and so does any number other than 1.
    return nextOf<int>(Kind::Question, text).value_or(0) == 1 ? 1 : 0;
}

std::optional<QString> ScriptedDialogLayer::askText(const QString& text, const QString&)
{
    return nextOf<QString>(Kind::AskText, text);
}

QString ScriptedDialogLayer::existingDirectory(QWidget*, const QString& caption)
{
    // A cancel becomes an empty path, as the standard Qt dialog returns.
    return nextOf<QString>(Kind::ExistingDirectory, caption).value_or(QString());
}

QStringList ScriptedDialogLayer::openFileNames(QWidget*, const QString& caption, const QString&)
{
    return nextOf<QStringList>(Kind::OpenFileNames, caption).value_or(QStringList());
}

QString ScriptedDialogLayer::saveFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    return nextOf<QString>(Kind::SaveFileName, caption).value_or(QString());
}

void ScriptedDialogLayer::critical(const QString&, const QString& text, const QString&)
{
    prompts_.push_back({Kind::Critical, text});
}

} // namespace hm::util
