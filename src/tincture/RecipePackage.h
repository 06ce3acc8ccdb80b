#pragma once
// A recipe as the editor holds it: its blueprint (a chain of stylets), the current knob
// values (one group per stylet, not shared with the blueprint) and per stylet its
// StyletState; and its text form, which recipe files (.ovs), the undo history and the
// filter plug-in's descriptor carry:
//
//   My Recipe                 recipe line: the recipe's name or id
//   warm:Warm Glow            stylet line: id ":" display name
//   \shown                    flags of that stylet, each alone on its line:
//   \expanded                 \shown, \expanded, \currentStylet, in this order
//   <tab>amount<tab>50        one line per knob: its value in user-interface units
//   \currentKnob              after the current stylet's current knob
//
// The text ends at the end of the input or at the first empty line.  Carriage returns
// at the end of a line are dropped, so CR LF files read like LF files.  Numbers are
// read and written without regard to any locale (the shortest text that reads back as
// the same single-precision value) and must be finite.
//
// Packages are made, then not changed (setCurrent and the reader's own filling
// aside); every edit makes a new one.  Held by boost::shared_ptr.  A package is used
// by one thread at a time; the reader asks the engine, which may be shared.

#include "tincture/Blueprint.h"
#include "tincture/KnobGroupVector.h"
#include "tincture/RecipeBlueprint.h"
#include "tincture/RecipeText.h"
#include "tincture/StyletState.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace hm {

class Engine;

class RecipePackage {
public:
    using Ptr = boost::shared_ptr<RecipePackage>;

    // Keeps a deep copy of groups; states stay empty.  A null blueprint fails the
    // assertion "blueprint".
    RecipePackage(boost::shared_ptr<const RecipeBlueprint> blueprint, const KnobGroupVector& groups);
    // A recipe of one stylet (not null: assertion), with the stylet's id and display
    // name.
    static Ptr ofStylet(const BlueprintPtr& stylet, const KnobGroupVector& groups);
    ~RecipePackage();
    RecipePackage(const RecipePackage&) = delete;
    RecipePackage& operator=(const RecipePackage&) = delete;

    // A copy with its own blueprint, renamed when newName is not empty.
    Ptr cloned(const std::string& newName) const;
    // A copy with only the shown stylets (std::out_of_range when a state is missing).
    Ptr attributesApplied() const;
    // Marks every position holding that very blueprint object as current, with knob.
    void setCurrent(const BlueprintPtr& stylet, const std::string& knob);

    // The stylet lines (everything after the recipe line).  Display names are written
    // with CR and LF as blanks; a stylet id holding ":" or a control byte, a knob name
    // that is empty or holds white space or a control byte, a knob that is not a
    // number and a value that is not finite throw std::runtime_error, since they would
    // not read back.  Nothing is written then.
    void writeToStream(std::ostream& os) const;
    // The whole text into path with its extension replaced by ".ovs" (path must be
    // absolute: assertion); the recipe line is the file's stem with the file-name
    // escapes decoded.  The old file is replaced only once the new one is complete.
    void save(const std::filesystem::path& absPath) const;

    // Where a text comes from, for the advice its errors give: a recipe file can be
    // edited, a step recorded in the host can only be recorded again.
    enum class Origin { Text, File, RecordedStep };

    // Reads a whole text, its lines as RecipeText takes them (the filter plug-in's
    // descriptor writer reads by the same rules); stylets are looked up by id in the engine.  Errors
    // (std::runtime_error unless said otherwise; no package is made): a stylet the
    // engine lacks "the look \"<name>\" is not installed: install it again, or choose
    // another look" (the id in brackets after a name that differs from it); an unknown
    // keyword line "unknown line in save file: \"<escaped line>\""; a keyword or knob
    // line before the first stylet; a knob the stylet lacks (naming the stylet, the knob
    // and what to do, as suits the origin); a knob value that is not one finite number.
    // Echoed lines and names have every control byte escaped.
    // Limits that no real recipe nears: a text longer than kMaxTextBytes, a line longer
    // than kMaxLineBytes and a recipe of more than kMaxStylets stylets are refused.  So
    // is a recipe whose shown stylets need more steps than one render holds
    // (std::length_error, RecipeBlueprint::buildGraph).
    // Messages of the reader's own refusals read "recipe line <n>: <what>: \"<line>\"".
    static Ptr loadFromStream(std::istream& in, const boost::shared_ptr<Engine>& engine, Origin origin = Origin::Text);
    static Ptr loadFromString(const std::string& text, const boost::shared_ptr<Engine>& engine,
                              Origin origin = Origin::Text);
    // As loadFromStream, every error (running out of memory aside) as std::runtime_error
    // "recipe <path>: <message>", a file that cannot be opened or is no regular file (a
    // FIFO is refused, not waited on) "recipe <path>: cannot open \"<path>\": <why>".
    static Ptr loadFromFile(const std::filesystem::path& path, const boost::shared_ptr<Engine>& engine);

    // The text (as RecipeText reads it, so up to its first empty line) with every
    // stylet line's display name the installed stylet's own; the other lines as they
    // stand.  A recorded step keeps only ids, and what a host lists for a step is names.
    // Errors as RecipeText::read's.
    static std::string namedAsInstalled(const std::string& text, Engine& engine);

    static constexpr std::size_t kMaxTextBytes = RecipeText::kMaxTextBytes;
    static constexpr std::size_t kMaxLineBytes = RecipeText::kMaxLineBytes;
    static constexpr std::size_t kMaxStylets = RecipeText::kMaxStylets;

    // The file stem for a recipe name: \ / : * ? " < > | as their tokens "(__bs__)",
    // "(__s__)", ...; and the name back from a stem.
    static std::string fileStemFor(const std::string& name);
    static std::string nameFromFileStem(const std::string& stem);

private:
    struct Adopt {};
    // Takes groups as they are: the reader's own clones.
    RecipePackage(boost::shared_ptr<const RecipeBlueprint> blueprint, KnobGroupVector&& groups, Adopt);
    static Ptr readText(std::istream& in, const boost::shared_ptr<Engine>& engine, Origin origin);
    void refuseBeyondOneRender() const;

public:
    const boost::shared_ptr<const RecipeBlueprint> blueprint;
    const KnobGroupVector knobGroups;
    std::vector<StyletState> states;
};

using RecipePackagePtr = RecipePackage::Ptr;

// writeToStream through the pointer, which must not be null.
std::ostream& operator<<(std::ostream& os, const RecipePackagePtr& package);

} // namespace hm
