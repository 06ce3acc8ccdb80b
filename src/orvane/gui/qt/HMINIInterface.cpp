#include "orvane/gui/qt/HMINIInterface.h"

#include "util/RegularFile.h"
#include "util/ReplacingFile.h"
#include "util/readWholeFile.h"
#include "util/log/LoggingSetup.h"
#include "util/qt/DialogLayer.h"

#include <QDir>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <boost/program_options.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <stdexcept>
#include <vector>

namespace hm {

namespace po = boost::program_options;

const std::array<const char*, HMINIInterface::kKeys> HMINIInterface::keys = {"logging", "log.file", "log.level.default",
                                                                             "log.facilities"};
const std::array<const char*, HMINIInterface::kKeys> HMINIInterface::defaults = {"off", "{TMP}/hm_%%%%%%.log", "Alert",
                                                                                 ""};

namespace {

enum Field { Logging, LogFile, Level, Facilities };

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A settings line as the settings parser reads it: a section header names the prefix of
// the keys below it ("[log]" then "file = x" is log.file).  Sets section or key (with
// the section's prefix) and name (the key as the line writes it).
struct ParsedLine {
    bool section = false;
    std::string key;
    std::string name;
};

ParsedLine parseLine(const std::string& line, std::string& prefix)
{
    ParsedLine parsed;
    const std::string body = trimmed(line.substr(0, line.find('#')));
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') {
        parsed.section = true;
        prefix = trimmed(body.substr(1, body.size() - 2)) + ".";
    } else if (const auto eq = body.find('='); eq != std::string::npos) {
        parsed.name = trimmed(body.substr(0, eq));
        parsed.key = prefix + parsed.name;
    }
    return parsed;
}

int keyIndex(const std::string& key)
{
    for (int i = 0; i < HMINIInterface::kKeys; ++i)
        if (key == HMINIInterface::keys[std::size_t(i)])
            return i;
    return -1;
}

// file with the lines of the four keys set to values; keys without a line get one before
// the first section header (where no prefix applies), every other line is kept, and a
// byte order mark stays first.
std::string rewriteSettings(const std::string& file, const std::array<std::string, HMINIInterface::kKeys>& values)
{
    const std::string_view old = util::withoutByteOrderMark(file);
    const std::vector<std::string> lines = splitLines(std::string(old));
    // Added lines end as the file's first line does, so a CR LF file stays CR LF.
    const char* eol = !lines.empty() && lines.front().ends_with('\r') ? "\r\n" : "\n";
    std::array<bool, HMINIInterface::kKeys> present{};
    std::string prefix;
    for (const std::string& line : lines)
        if (const int i = keyIndex(parseLine(line, prefix).key); i >= 0)
            present[std::size_t(i)] = true;

    std::string out(file, 0, file.size() - old.size());
    bool added = false;
    const auto addMissing = [&] {
        for (int i = 0; i < HMINIInterface::kKeys; ++i)
            if (!present[std::size_t(i)])
                out += std::string(HMINIInterface::keys[std::size_t(i)]) + " = " + values[std::size_t(i)] + eol;
        added = true;
    };
    prefix.clear();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        // A line keeps its own ending; a last line that had none gets the file's.
        const bool cr = line.ends_with('\r');
        const char* ending = !cr && n + 1 == lines.size() && !old.ends_with('\n') ? eol : "\n";
        const ParsedLine parsed = parseLine(line, prefix);
        if (parsed.section && !added)
            addMissing();
        if (const int i = keyIndex(parsed.key); i >= 0) {
            out += parsed.name + " = " + values[std::size_t(i)];
            if (const auto comment = line.find('#'); comment != std::string::npos)
                out += " " + trimmed(line.substr(comment));
            // A file written with CR LF keeps them on the lines the form rewrites.
            out += cr ? "\r\n" : ending;
        } else
            out += line + ending;
    }
    if (!added)
        addMissing();
    return out;
}

// The file's bytes; nothing when it does not exist or is not a regular file.
std::optional<std::string> readFile(const std::string& path)
{
    try {
        return util::readWholeFile(path, std::size_t(1) << 20);
    } catch (const std::system_error& e) {
        if (util::missingOrNotRegular(e.code()))
            return std::nullopt;
        throw std::runtime_error("cannot read the logging settings " + path + ": " + e.code().message());
    } catch (const util::FileTooLarge&) {
        throw std::runtime_error("cannot read the logging settings " + path + ": larger than 1 MiB");
    }
}

} // namespace

HMINIInterface::HMINIInterface(QWidget* parent) : QWidget(parent), iniPath(PathHelper::narrow(paths.iniFile))
{
    auto* form = new QFormLayout;
    const QFont labelFont("Verdana", 10);
    const auto label = [&](int field) {
        auto* l = new QLabel(QString::fromLatin1(keys[std::size_t(field)]), this);
        l->setFont(labelFont);
        return l;
    };
    for (int i = 0; i < kKeys; ++i) {
        edits[std::size_t(i)] = new QLineEdit(this);
        edits[std::size_t(i)]->setObjectName(QString::fromLatin1(keys[std::size_t(i)]));
    }
    edits[LogFile]->setReadOnly(true);
    browseButton = new QPushButton(tr("Browse..."), this);
    doneButton = new QPushButton(tr("Done"), this);
    backButton = new QPushButton(tr("Back"), this);

    form->addRow(label(Logging), edits[Logging]);
    form->addRow(label(Level), edits[Level]);
    form->addRow(label(Facilities), edits[Facilities]);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edits[LogFile]);
    fileRow->addWidget(browseButton);
    form->addRow(label(LogFile), fileRow);
    form->addRow(doneButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(backButton);

    load();

    for (QLineEdit* edit : edits)
        connect(edit, &QLineEdit::textEdited, this, [this] { changed = true; });
    connect(browseButton, &QPushButton::clicked, this, &HMINIInterface::dirSelectClicked);
    connect(backButton, &QPushButton::clicked, this, &HMINIInterface::backClicked);
    connect(doneButton, &QPushButton::clicked, this, &HMINIInterface::doneClicked);
}

HMINIInterface::~HMINIInterface()
{
    if (const std::string failed = saveIfChanged(); !failed.empty())
        std::cerr << failed << std::endl;
}

void HMINIInterface::load()
{
    po::options_description options;
    for (int i = 0; i < kKeys; ++i)
        options.add_options()(keys[std::size_t(i)], po::value<std::string>()->default_value(defaults[std::size_t(i)]));

    std::error_code ignored; // a folder that cannot be made fails the write, which says so
    std::filesystem::create_directories(PathHelper::toPath(paths.iniFile).parent_path(), ignored);

    po::variables_map map;
    if (const std::optional<std::string> content = readFile(iniPath)) {
        std::istringstream in{std::string(util::withoutByteOrderMark(*content))};
        try {
            po::store(po::parse_config_file(in, options, true), map);
        } catch (const po::error& e) {
            throw std::runtime_error(logging::malformedSettingsSentence(iniPath, e.what()));
        }
    }
    po::notify(map);
    for (int i = 0; i < kKeys; ++i) {
        const char* key = keys[std::size_t(i)];
        const std::string value = map.count(key) ? map[key].as<std::string>() : defaults[std::size_t(i)];
        edits[std::size_t(i)]->setText(QString::fromStdString(value));
    }
}

std::string HMINIInterface::saveIfChanged()
{
    if (!changed)
        return {};
    changed = false;
    try {
        std::array<std::string, kKeys> values;
        for (int i = 0; i < kKeys; ++i) {
            // One line per key, whatever was pasted.
            std::string v = edits[std::size_t(i)]->text().toStdString();
            for (char& c : v)
                if (c == '\n' || c == '\r')
                    c = ' ';
            // The settings parser ends a value at "#", so such a value would read back cut.
            if (v.find('#') != std::string::npos)
                throw std::runtime_error(std::string(keys[std::size_t(i)]) +
                                         " cannot hold \"#\", which the file reads as the start of a comment");
            values[std::size_t(i)] = std::move(v);
        }
        const std::string text = rewriteSettings(readFile(iniPath).value_or(std::string()), values);
        ReplacingFile file(iniPath);
        file.fill([&] {
            if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size())
                throw std::runtime_error("write failed");
        });
        file.commit();
    } catch (const std::exception& e) {
        return "The logging settings were not saved to " + iniPath + ": " + e.what() + ". The file is left as it was.";
    }
    return {};
}

void HMINIInterface::dirSelectClicked()
{
    const QString folder = util::DialogLayer::current().existingDirectory(this, tr("Save logs to which folder?"));
    if (folder.isEmpty())
        return;
    edits[LogFile]->setText(QDir(folder).filePath(QStringLiteral("hm_%%%%%%.log")));
    changed = true;
}

void HMINIInterface::backClicked() { emit backClickedSignal(); }

void HMINIInterface::doneClicked()
{
    changed = true;
    emit doneClickedSignal();
}

} // namespace hm
