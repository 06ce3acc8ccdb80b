/*
 * Turns a chain of looks with their knob values into recipe text and back. Loading from a stream,
 * string or file ends in readText, which collects the lines in a Reading, makes the package from
 * it and checks that its shown looks fit one render. Writing goes through writeToStream, which
 * writes the stylets alone; save puts the recipe's name on a line before them. The blueprint's
 * stylets, knobGroups and states belong together index by index, so code that adds or drops a
 * stylet must do so in all three.
 */
#include "tincture/RecipePackage.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/Engine.h"
#include "tincture/NumberVal.h"
#include "tincture/RecipeText.h"
#include "util/ReplacingFile.h"
#include "util/Assert.h"
#include "util/xml/readRegularFile.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace hm {

using logging::formatPointer;

namespace {

// The order matters: backslash first, so decoding "(__bs__)" cannot make new tokens.
const std::array<std::pair<const char*, const char*>, 9> kFileNameTokens{{
    {"\\", "(__bs__)"},
    {"/", "(__s__)"},
    {":", "(__c__)"},
    {"*", "(__st__)"},
    {"?", "(__q__)"},
    {"\"", "(__qu__)"},
    {"<", "(__l__)"},
    {">", "(__g__)"},
    {"|", "(__p__)"},
}};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the string would grow without end.
void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Takes an unsigned char because a byte from 0x80 up, as in UTF-8 text, is negative where char is
// signed and would then count as below 0x20. Callers cast for the same reason.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::string escapedLine(const std::string& line) { return RecipeText::escapedLine(line); }

// A display name as a line holds it: CR and LF as blanks.
std::string lineName(std::string name)
{
    // A line break inside a name would end the stylet line early, and the rest of the name would
    // be read as a line of its own.
    for (char& c : name)
        if (c == '\r' || c == '\n')
            c = ' ';
    return name;
}

// The id part of a recipe or stylet line: the text before the first colon.
std::string idOf(const std::string& line) { return line.substr(0, line.find(':')); }

// The shortest text that reads back as the same single-precision value, in no locale:
// the reader holds values as floats, so the render after a reload is the render before
// it (six digits moved 33.3333333 by a level at 16 bits).
std::string formatValue(double v)
{
    char buf[64];
    const float f = static_cast<float>(v);
    // A finite double beyond the float range, such as 1e300, turns infinite as a float and is
    // therefore written from the double. In the usual case 33.3333333 is written as 33.333332, the
    // shortest text that gives the same float.
    const auto r = std::isfinite(f) ? std::to_chars(buf, buf + sizeof buf, f) : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// What a read has gathered so far. A stylet line closes the stylet before it and opens the next,
// knob and keyword lines change the open one, and a last finishStylet closes the final one. The
// finished groups and states therefore hold one entry per stylet, in recipe order. The recipe must
// be set before the first stylet line, which appends to it.
struct Reading {
    RecipePackage::Origin origin = RecipePackage::Origin::Text;
    RecipeBlueprintPtr recipe;
    KnobGroupVector finishedGroups;
    std::vector<StyletState> finishedStates;
    BlueprintPtr stylet;  // the most recent stylet
    KnobGroupVector styletGroups;
    StyletState state;
    // The \currentKnob keyword names no knob: it means the one on the latest knob line, kept here.
    std::string lastKnob;
    BlueprintPtr currentStylet;
    std::string currentKnob;
    bool sawCurrentStylet = false;

    // What the user can do about a knob the installed stylet lacks, where the text came from.
    std::string otherVersionAdvice() const
    {
        switch (origin) {
        case RecipePackage::Origin::File:
            return "the recipe was made with another version of the stylet: remove the line, or install that version";
        case RecipePackage::Origin::RecordedStep:
            return "the step was recorded with another version of the look: record the step again, or install that "
                   "version";
        case RecipePackage::Origin::Text:
            break;
        }
        return "the recipe was made with another version of the stylet: make it again, or install that version";
    }

    void finishStylet()
    {
        // Nothing is open yet when the first stylet line arrives, nor at the end of a recipe
        // without stylets.
        if (!stylet)
            return;
        // styletGroups is the reader's own clone: it moves on rather than cloned again.
        finishedGroups.push_back(std::move(styletGroups.front()));
        // The moved-from group and state are not reset here: styletLine replaces both right after,
        // and the call at the end of the input is the last use of them.
        finishedStates.push_back(std::move(state));
    }

    void knobLine(const RecipeText::Line& line)
    {
        // Needs an open stylet, since front() is the group styletLine put there. Only that first
        // group is searched. When the text names a knob twice, the later line overwrites the
        // earlier value.
        const auto found = std::find_if(styletGroups.front().knobs.begin(), styletGroups.front().knobs.end(),
                                        [&](const Knob& k) { return k.name == line.knob; });
        if (found == styletGroups.front().knobs.end())
            throw RecipeText::lineError(line.number,
                                        "the stylet \"" + escapedLine(stylet->id) + "\" has no knob \"" +
                                            escapedLine(line.knob) + "\" (" + otherVersionAdvice() + ")",
                                        line.text);
        const auto number = knob_cast<NumberVal>(*found);
        // The package's groups are deep copies, so this writes only the package's value.
        boost::const_pointer_cast<NumberVal>(number)->value = static_cast<double>(line.value);
        lastKnob = line.knob;
    }

    void keywordLine(const std::string& line)
    {
        if (line == "\\currentStylet") {
            // Only remembered for now: the package that setCurrent marks does not exist until all
            // lines are read.
            currentStylet = stylet;
            sawCurrentStylet = true;
        } else if (line == "\\currentKnob") {
            currentKnob = lastKnob;
        } else if (line == "\\expanded") {
            state.expanded = true;
        } else {
            // Whatever is not matched above counts as \shown, so a new keyword that the line
            // reader lets through needs a branch of its own before this one.
            state.shown = true;
        }
    }

    void styletLine(const RecipeText::Line& line, Engine& engine)
    {
        // Must come first, because the open stylet's group and state are overwritten below.
        finishStylet();
        BlueprintPtr bp = engine.getBlueprint(line.id);
        if (!bp) {
            // Named as the user knows it: a file gives the look's name, a recorded step its id.
            const std::string named = line.display.empty() || line.display == line.id
                                          ? "\"" + escapedLine(line.id) + "\""
                                          : "\"" + escapedLine(line.display) + "\" (" + escapedLine(line.id) + ")";
            HM_LOG(ENG_EMERGENCY, "the look ", named, " is not installed");
            throw std::runtime_error("the look " + named +
                                     " is not installed: install it again, or choose another look");
        }
        recipe->addStylet(bp);
        stylet = bp;
        // The look's defaults are the starting values: a knob that the text leaves out keeps its
        // default. The deep copy lets knobLine write values without changing the blueprint's own.
        styletGroups = bp->knobGroups().deepCopy();
        HM_ASSERT(!styletGroups.empty());
        state = StyletState();
    }
};

} // namespace

// The deep copy separates the package's knob values from the caller's, so a later change on one
// side does not show on the other.
RecipePackage::RecipePackage(boost::shared_ptr<const RecipeBlueprint> bp, const KnobGroupVector& groups)
    : blueprint(std::move(bp)), knobGroups(groups.deepCopy())
{
    HM_LOG(ENG_NOTICE, "RecipePackage::ctor ", formatPointer(this), " recipe blueprint ",
           formatPointer(blueprint.get()));
    HM_ASSERT(blueprint);
}

// The Adopt tag chooses the constructor that moves the groups in without a copy. The caller must
// be their only owner, or value changes would be shared.
RecipePackage::RecipePackage(boost::shared_ptr<const RecipeBlueprint> bp, KnobGroupVector&& groups, Adopt)
    : blueprint(std::move(bp)), knobGroups(std::move(groups))
{
    HM_LOG(ENG_NOTICE, "RecipePackage::ctor ", formatPointer(this), " recipe blueprint ",
           formatPointer(blueprint.get()));
    HM_ASSERT(blueprint);
}

RecipePackage::Ptr RecipePackage::ofStylet(const BlueprintPtr& stylet, const KnobGroupVector& groups)
{
    HM_ASSERT(stylet);
    auto bp = boost::make_shared<RecipeBlueprint>(stylet->id, BlueprintInfo(stylet->info.name));
    // This also stores the look's default group in the new blueprint, but the package's values
    // come from the groups argument.
    bp->addStylet(stylet);
    return boost::make_shared<RecipePackage>(bp, groups);
}

RecipePackage::~RecipePackage() { HM_LOG(ENG_NOTICE, "RecipePackage::dtor ", formatPointer(this)); }

RecipePackage::Ptr RecipePackage::cloned(const std::string& newName) const
{
    HM_LOG(ENG_NOTICE, "RecipePackage::cloned ", formatPointer(this));
    // A new name becomes both the id and the display name; an empty one keeps the two as they are.
    const std::string id = newName.empty() ? blueprint->id : newName;
    const std::string name = newName.empty() ? blueprint->info.name : newName;
    // A new recipe blueprint is needed because the old one is shared as const. The stylet
    // blueprints in it are shared by both recipes, while the knob values are copied by the
    // constructor.
    auto bp = boost::make_shared<RecipeBlueprint>(id, BlueprintInfo(name));
    for (const BlueprintPtr& s : blueprint->stylets)
        bp->addStylet(s);
    auto copy = boost::make_shared<RecipePackage>(bp, knobGroups);
    copy->states = states;
    HM_LOG(ENG_DEBUG, "RecipePackage::cloned ", formatPointer(this), " return ", formatPointer(copy.get()));
    return copy;
}

RecipePackage::Ptr RecipePackage::attributesApplied() const
{
    HM_LOG(ENG_NOTICE, "RecipePackage::attributesApplied ", formatPointer(this));
    auto bp = boost::make_shared<RecipeBlueprint>(blueprint->id, BlueprintInfo(blueprint->info.name));
    KnobGroupVector groups;
    std::vector<StyletState> kept;
    for (std::size_t j = 0; j < blueprint->stylets.size(); ++j) {
        // A hidden stylet is left out of all three lists together. With three stylets and the
        // second hidden, positions 0 and 2 become 0 and 1, each with its own group and state. A
        // state missing for a stylet raises std::out_of_range.
        if (!states.at(j).shown)
            continue;
        bp->addStylet(blueprint->stylets[j]);
        groups.push_back(knobGroups.at(j));
        kept.push_back(states[j]);
    }
    auto copy = boost::make_shared<RecipePackage>(bp, groups);
    copy->states = std::move(kept);
    HM_LOG(ENG_DEBUG, "RecipePackage::attributesApplied ", formatPointer(this), " return ",
           formatPointer(copy.get()));
    return copy;
}

void RecipePackage::setCurrent(const BlueprintPtr& stylet, const std::string& knob)
{
    // Compares blueprint pointers along the whole chain, so a look that occurs twice is marked at
    // both positions. Marks are set here and none is cleared.
    for (std::size_t j = 0; j < blueprint->stylets.size(); ++j)
        if (blueprint->stylets[j] == stylet) {
            states.at(j).current = true;
            states[j].currentKnob = knob;
        }
}

void RecipePackage::writeToStream(std::ostream& os) const
{
    // Built whole first: a refused knob must not leave half a recipe in the stream.
    std::string text;
    // A shown stylet with id "a", name "A" and a knob "size" at 0.5 gives the line "a:A", the line
    // "\shown", and a line of tab, "size", tab, "0.5".
    for (std::size_t i = 0; i < blueprint->stylets.size(); ++i) {
        const Blueprint& stylet = *blueprint->stylets[i];
        // The first colon ends the id when a line is read, so an id "a:b" would come back as "a".
        // A control character could break the line itself.
        for (const char c : stylet.id)
            if (c == ':' || isControl(static_cast<unsigned char>(c)))
                throw std::runtime_error("stylet id \"" + escapedLine(stylet.id) + "\" cannot be written");
        text += stylet.id + ":" + lineName(stylet.info.name) + "\n";
        // The states may be fewer than the stylets; a stylet without one is written with its knobs
        // but no keywords.
        const StyletState* state = i < states.size() ? &states[i] : nullptr;
        if (state != nullptr) {
            if (state->shown)
                text += "\\shown\n";
            if (state->expanded)
                text += "\\expanded\n";
            if (state->current)
                text += "\\currentStylet\n";
        }
        for (const Knob& knob : knobGroups.at(i).knobs) {
            // The name stands between two tabs on its line, so a blank inside it would blur where
            // it ends.
            const bool writable = !knob.name.empty() && std::none_of(knob.name.begin(), knob.name.end(), [](char c) {
                return isBlank(c) || isControl(static_cast<unsigned char>(c));
            });
            if (!writable)
                throw std::runtime_error("knob name \"" + escapedLine(knob.name) + "\" of stylet \"" + stylet.id +
                                         "\" cannot be written");
            const double value = knob_cast<NumberVal>(knob)->value;
            if (!std::isfinite(value))
                throw std::runtime_error("knob \"" + knob.name + "\" of stylet \"" + stylet.id +
                                         "\" holds no finite number");
            text += "\t" + knob.name + "\t" + formatValue(value) + "\n";
            // Has to follow the knob's own line directly, because the reader applies the keyword
            // to the last knob it has read.
            if (state != nullptr && state->current && knob.name == state->currentKnob)
                text += "\\currentKnob\n";
        }
    }
    os << text;
}

void RecipePackage::save(const std::filesystem::path& absPath) const
{
    HM_ASSERT_F(absPath.is_absolute(), " RecipePackage save needs absolute path, not \"%s\"", absPath.c_str());
    std::filesystem::path path = absPath;
    path.replace_extension(".ovs");
    // The first line holds the readable name, decoded from the file's stem: "a(__s__)b.ovs" starts
    // with "a/b".
    std::string name = nameFromFileStem(path.stem().string());
    for (char& c : name)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::ostringstream text;
    text << name << "\n";
    writeToStream(text);
    // The text is complete before the ReplacingFile is made, so a stylet or knob that
    // writeToStream refuses ends the save before any file work begins.
    const std::string bytes = text.str();
    ReplacingFile out(path.string());
    out.fill([&] {
        // With an item size of 1 the result counts bytes, so a partial write shows as a smaller
        // number.
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size())
            throw std::runtime_error("cannot write " + path.string());
    });
    out.commit();
}

RecipePackage::Ptr RecipePackage::readText(std::istream& in, const boost::shared_ptr<Engine>& engine, Origin origin)
{
    HM_LOG(ENG_WARNING, "RecipePackage::loadFromStream");
    HM_ASSERT(engine);
    const AvailableBlueprintsPtr available = engine->availableBlueprints();

    Reading r;
    r.origin = origin;
    RecipeText::read(in, [&](const RecipeText::Line& line) {
        switch (line.kind) {
        case RecipeText::Line::Kind::Recipe: {
            const std::string& first = line.text;
            HM_LOG(ENG_WARNING, "RecipePackage::loadFromStream buffer \"", escapedLine(first), "\" matched=1");
            HM_LOG(ENG_WARNING, "RecipePackage::loadFromStream, match=\"", escapedLine(idOf(first)), "\"");
            // For a first line "glow:Old" the look "glow" is asked for, and its installed name
            // becomes the recipe's display name. The recipe's id stays the whole line, which also
            // serves as the name when no such look is installed.
            const BlueprintPtr named = engine->getBlueprint(idOf(first));
            r.recipe = boost::make_shared<RecipeBlueprint>(first, BlueprintInfo(named ? named->info.name : first));
            break;
        }
        case RecipeText::Line::Kind::Stylet:
            r.styletLine(line, *engine);
            break;
        case RecipeText::Line::Kind::Keyword:
            r.keywordLine(line.text);
            break;
        case RecipeText::Line::Kind::Knob:
            r.knobLine(line);
            break;
        }
    });
    // No further stylet line follows the last stylet to close it.
    r.finishStylet();

    // The finished groups are the reader's own: the package takes them as they are.
    Ptr package(new RecipePackage(r.recipe, std::move(r.finishedGroups), Adopt{}));
    package->states = std::move(r.finishedStates);
    // The states must be in the package by now: setCurrent marks them, and the render check reads
    // them through attributesApplied.
    if (r.sawCurrentStylet)
        package->setCurrent(r.currentStylet, r.currentKnob);
    package->refuseBeyondOneRender();
    return package;
}

std::string RecipePackage::namedAsInstalled(const std::string& text, Engine& engine)
{
    std::istringstream in(text);
    std::string named;
    RecipeText::read(in, [&](const RecipeText::Line& line) {
        if (line.kind == RecipeText::Line::Kind::Stylet) {
            const BlueprintPtr look = engine.getBlueprint(line.id);
            // Only the display name changes: with "glow" installed as "Soft Glow", the line
            // "glow:Old" becomes "glow:Soft Glow". A look that is not installed keeps the name in
            // the text instead of raising an error, unlike in readText.
            named += line.id + ":" + (look ? lineName(look->info.name) : line.display) + "\n";
        } else {
            named += line.text + "\n";
        }
    });
    return named;
}

void RecipePackage::refuseBeyondOneRender() const
{
    // Refused where it is read, so that the editor, a library, the history and a replay
    // each say so at once instead of rendering nothing.  Any other failure of the build
    // is the render's to tell, with the picture it was asked for.
    try {
        // Hidden stylets are dropped first, so they do not count towards the limit: a long recipe
        // passes as long as its shown looks fit.
        const Ptr shown = attributesApplied();
        shown->blueprint->buildGraphWithInput(shown->knobGroups);
    } catch (const std::length_error&) {
        // This type and std::bad_alloc both derive from std::exception, so their handlers must
        // stand before the general one, which would only log them and let the recipe through.
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        HM_LOG(ENG_NOTICE, "RecipePackage::refuseBeyondOneRender the graph does not build: ", e.what());
    }
}

RecipePackage::Ptr RecipePackage::loadFromStream(std::istream& in, const boost::shared_ptr<Engine>& engine,
                                                 Origin origin)
{
    try {
        // Only a refused line gets the "recipe " prefix below; other errors, such as a look that
        // is not installed or a chain too long, pass unchanged.
        return readText(in, engine, origin);
    } catch (const RecipeText::LineRefusal& e) {
        throw std::runtime_error(std::string("recipe ") + e.what());
    }
}

RecipePackage::Ptr RecipePackage::loadFromString(const std::string& text, const boost::shared_ptr<Engine>& engine,
                                                 Origin origin)
{
    std::istringstream in(text);
    return loadFromStream(in, engine, origin);
}

RecipePackage::Ptr RecipePackage::loadFromFile(const std::filesystem::path& path,
                                               const boost::shared_ptr<Engine>& engine)
{
    const std::string where = "recipe " + path.string() + ": ";
    try {
        // Never a wait on a FIFO, nor more memory than a document may take.
        const std::vector<char> bytes = util::xml::readRegularFile(path.string(), util::xml::kMaxDocumentBytes);
        // It would list as a recipe without a name or a stylet.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            throw std::runtime_error("the file is empty: it holds no recipe");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        // Calls readText rather than loadFromStream, so that a refused line does not get a second
        // "recipe " in front of its message.
        return readText(in, engine, Origin::File);
    } catch (const std::bad_alloc&) {
        // Passed on as it is, so that callers can still tell exhausted memory from a bad file.
        throw;
    } catch (const std::exception& e) {
        // Every other standard exception leaves as std::runtime_error with the path in front,
        // including the std::length_error of a chain too long; callers cannot tell them apart by
        // type.
        throw std::runtime_error(where + e.what());
    }
}

std::string RecipePackage::fileStemFor(const std::string& name)
{
    // The name "a/b:c" becomes "a(__s__)b(__c__)c".
    std::string stem = name;
    for (const auto& [character, token] : kFileNameTokens)
        replaceAll(stem, character, token);
    return stem;
}

std::string RecipePackage::nameFromFileStem(const std::string& stem)
{
    // Undoes fileStemFor by the same table with the two columns swapped; a stem without tokens
    // comes back unchanged.
    std::string name = stem;
    for (const auto& [character, token] : kFileNameTokens)
        replaceAll(name, token, character);
    return name;
}

std::ostream& operator<<(std::ostream& os, const RecipePackagePtr& package)
{
    HM_ASSERT(package);
    package->writeToStream(os);
    return os;
}

} // namespace hm
