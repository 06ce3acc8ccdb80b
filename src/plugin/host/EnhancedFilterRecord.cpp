#include "plugin/host/EnhancedFilterRecord.h"

#include "plugin/host/ActionDescriptor.h"
#include "plugin/host/ActionList.h"
#include "plugin/host/HostSuites.h"
#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/HostCodes.h"
#include "tincture/RecipeText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace hm::ps {

namespace {

std::string keyText(DescriptorKeyID key)
{
    std::string s = "\"";
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>(key >> shift);
    return s + "\"";
}

[[noreturn]] void refuse(DescriptorKeyID key, const std::string& what)
{
    throw std::runtime_error("recipe descriptor: " + keyText(key) + " " + what);
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A name or flag from the host becomes one recipe line, so it may not break one.
const std::string& lineSafe(const std::string& text, DescriptorKeyID key)
{
    for (const char c : text)
        if (isControl(static_cast<unsigned char>(c)))
            refuse(key, "holds a control character");
    return text;
}

// A stylet's id goes on both sides of its line's colon, and the reader takes the id
// from before the first one: an id holding a colon would replay as another stylet.
const std::string& styletIdSafe(const std::string& text, DescriptorKeyID key)
{
    if (lineSafe(text, key).find(':') != std::string::npos)
        refuse(key, "holds a stylet id with a colon");
    return text;
}

const std::string& knobNameSafe(const std::string& text, DescriptorKeyID key)
{
    if (text.empty())
        refuse(key, "holds an empty knob name");
    for (const char c : text)
        if (c == ' ' || isControl(static_cast<unsigned char>(c)))
            refuse(key, "holds a knob name with white space or a control character");
    return text;
}

std::uint32_t countOf(const ActionList& list)
{
    const std::uint32_t n = list.GetCount();
    if (n > EnhancedFilterRecord::kMaxListEntries)
        refuse(HM_KEY_LIST, "holds " + std::to_string(n) + " entries, more than " +
                                std::to_string(EnhancedFilterRecord::kMaxListEntries));
    return n;
}

// Disposes of a host memory handle when the scope ends.
class HandleGuard {
public:
    HandleGuard(HostHandleProcs* procs, HostHandle handle) : procs_(procs), handle_(handle) {}
    ~HandleGuard()
    {
        if (procs_ != nullptr && handle_ != nullptr)
            procs_->Dispose(handle_);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    HostHandleProcs* procs_;
    HostHandle handle_;
};

// An optional flag: "" when missing or empty, else its keyword (the only text it may
// hold: any other would be read back as another line, a stylet's among them).  One
// that is there but does not read fails the read: a lost "\shown" would drop its
// stylet from every replay.
std::string optionalFlag(const ActionDescriptor& d, DescriptorKeyID key, const char* keyword)
{
    if (!d.HasKey(key))
        return {};
    std::string flag = lineSafe(d.GetString(key), key);
    if (!flag.empty() && flag != keyword)
        refuse(key, "holds \"" + flag + "\", not \"" + keyword + "\"");
    return flag;
}

// The shortest text that reads back as the same single-precision value, in no locale:
// the recipe reader takes knob values as floats, and a replay must render what the
// recorded call rendered.
std::string knobValueText(double value)
{
    if (!std::isfinite(value))
        refuse(HM_KEY_KNOB_VALUE, "holds a value that is not finite");
    char buf[32];
    if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        refuse(HM_KEY_KNOB_VALUE, "holds " + std::string(buf, r.ptr) + ", out of the range of a knob value");
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value));
    return std::string(buf, r.ptr);
}

// One stylet object of the recipe's list, appended to text.
void readStylet(const ActionDescriptor& stylet, const ActionListProcs* listProcs, std::ostringstream& text)
{
    const std::string name = styletIdSafe(stylet.GetString(HM_KEY_STYLET_NAME), HM_KEY_STYLET_NAME);
    text << name << ':' << name << '\n';
    const std::pair<DescriptorKeyID, const char*> flags[] = {{HM_KEY_STYLET_CURRENT, "\\currentStylet"},
                                                             {HM_KEY_STYLET_EXPANDED, "\\expanded"},
                                                             {HM_KEY_STYLET_SHOWN, "\\shown"}};
    for (const auto& [flag, keyword] : flags) {
        const std::string line = optionalFlag(stylet, flag, keyword);
        if (!line.empty())
            text << line << '\n';
    }
    const ActionList knobs = stylet.GetList(HM_KEY_LIST, listProcs);
    const std::uint32_t n = countOf(knobs);
    for (std::uint32_t i = 0; i < n; ++i) {
        const ActionDescriptor knob = knobs.GetObject(i, nullptr, stylet.procs());
        const std::string knobName = knobNameSafe(knob.GetString(HM_KEY_KNOB_NAME), HM_KEY_KNOB_NAME);
        text << '\t' << knobName << '\t' << knobValueText(knob.GetFloat(HM_KEY_KNOB_VALUE)) << '\n';
        const std::string flag = optionalFlag(knob, HM_KEY_KNOB_CURRENT, "\\currentKnob");
        if (!flag.empty())
            text << flag << '\n';
    }
}

} // namespace

std::string EnhancedFilterRecord::readRecipeDescriptor(bool* heldRecipe)
{
    if (heldRecipe != nullptr)
        *heldRecipe = false;
    HostDescriptorParameters* params = descriptorParameters;
    if (params == nullptr || params->readDescriptorProcs == nullptr || params->descriptor == nullptr)
        return {};
    HostReadDescriptorProcs* read = params->readDescriptorProcs;
    static const DescriptorKeyID expected[] = {HOST_KEY_AMOUNT, HM_KEY_RECIPE, HOST_KEY_SAVE_ANNOTATION, 0};
    HostReadToken token = read->OpenReadDescriptor(params->descriptor, expected);
    if (token == nullptr)
        throw PSWrapperError("ReadDescriptor::OpenReadDescriptor gave no reading token", HOST_PARAM_ERR);
    // The token is closed on every path, the error paths too.
    struct TokenGuard {
        HostReadDescriptorProcs* read;
        HostReadToken token;
        HostErr close()
        {
            return token != nullptr ? read->CloseReadDescriptor(std::exchange(token, nullptr)) : HostErr(0);
        }
        ~TokenGuard() { close(); }
    } tokenGuard{read, token};

    const ActionDescriptorSuite descriptorSuite(sSPBasic);
    const ActionListSuite listSuite(sSPBasic);
    std::ostringstream text;
    text.imbue(std::locale::classic());

    bool held = false;
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    std::int32_t flags = 0;
    while (read->GetKey(token, &key, &type, &flags)) {
        if (key != HM_KEY_RECIPE)
            continue;
        if (type != HOST_TYPE_OBJECT)
            refuse(HM_KEY_RECIPE, "holds a value of type " + keyText(type) + ", not a recipe object");
        DescriptorClassID cls = 0;
        HostDescriptorHandle flat = nullptr;
        checkHostResult(read->GetObject(token, &cls, &flat), "ReadDescriptor::GetObject");
        const HandleGuard flatGuard(handleProcs, flat);
        PIActionDescriptor made = nullptr;
        checkHostResult(descriptorSuite->HandleToDescriptor(flat, &made), "ActionDescriptor::HandleToDescriptor");
        const ActionDescriptor recipe(descriptorSuite.procs, made);
        const ActionList stylets = recipe.GetList(HM_KEY_LIST, listSuite.procs);
        const std::uint32_t n = countOf(stylets);
        for (std::uint32_t i = 0; i < n; ++i) {
            readStylet(stylets.GetObject(i, nullptr, descriptorSuite.procs), listSuite.procs, text);
            if (text.tellp() > std::streamoff(kMaxTextBytes))
                refuse(HM_KEY_RECIPE, "holds a recipe larger than " + std::to_string(kMaxTextBytes >> 20) + " MiB");
        }
        held = true;
    }
    // A host reports an error while reading (a key it could not deliver) when the
    // reading ends: the keys so far are not the whole recipe.
    checkHostResult(tokenGuard.close(), "ReadDescriptor::CloseReadDescriptor");
    if (heldRecipe != nullptr)
        *heldRecipe = held;

    const std::string body = text.str();
    return body.empty() ? std::string() : "photoshop saved\n" + body;
}

namespace {

// The host's put-string takes a length byte and at most 255 bytes: a longer text is cut
// before the character that does not fit whole, so that what the host shows stays UTF-8.
std::string lengthPrefixed(const std::string& text)
{
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::string out(1, static_cast<char>(n));
    out.append(text, 0, n);
    return out;
}

} // namespace

void EnhancedFilterRecord::writeRecipeDescriptor(const std::string& recipe)
{
    HostDescriptorParameters* params = descriptorParameters;
    if (params == nullptr || params->writeDescriptorProcs == nullptr)
        return;
    HostWriteDescriptorProcs* write = params->writeDescriptorProcs;
    HostWriteToken token = write->OpenWriteDescriptor();
    // A step that cannot be recorded would replay as another picture than the one rendered.
    if (token == nullptr)
        throw PSWrapperError("WriteDescriptor::OpenWriteDescriptor gave no writing token", HOST_PARAM_ERR);
    // Should anything fail, the token is closed and what it gave back disposed of.
    struct TokenGuard {
        HostWriteDescriptorProcs* write;
        HostHandleProcs* handles;
        HostWriteToken token;
        ~TokenGuard()
        {
            if (token == nullptr)
                return;
            HostDescriptorHandle dropped = nullptr;
            write->CloseWriteDescriptor(token, &dropped);
            if (handles != nullptr && dropped != nullptr)
                handles->Dispose(dropped);
        }
    } tokenGuard{write, handleProcs, token};

    const ActionDescriptorSuite descriptorSuite(sSPBasic);
    const ActionListSuite listSuite(sSPBasic);
    ActionDescriptor recipeObject(descriptorSuite.procs);
    ActionList styletList(listSuite.procs);
    ActionDescriptor stylet(descriptorSuite.procs);
    ActionDescriptor knob(descriptorSuite.procs);
    ActionList knobList(listSuite.procs);
    int n = 0;
    int k = 0;

    const auto finishStylet = [&] {
        if (k > 0)
            knobList.PutObject(HM_CLASS_RECIPE, knob);
        stylet.PutList(HM_KEY_LIST, knobList);
        styletList.PutObject(HM_CLASS_RECIPE, stylet);
    };

    // The engine's own reading of the text: what is recorded is what a replay renders,
    // and a text it refuses is no step to record.
    std::istringstream in(recipe);
    try {
        RecipeText::read(in, [&](const RecipeText::Line& line) {
            switch (line.kind) {
            case RecipeText::Line::Kind::Recipe:
                break;
            case RecipeText::Line::Kind::Knob:
                if (k > 0)
                    knobList.PutObject(HM_CLASS_RECIPE, knob);
                knob.reset();
                knob.PutString(HM_KEY_KNOB_NAME, line.knob);
                knob.PutFloat(HM_KEY_KNOB_VALUE, line.value);
                ++k;
                break;
            case RecipeText::Line::Kind::Keyword:
                if (line.text == "\\currentStylet")
                    stylet.PutString(HM_KEY_STYLET_CURRENT, line.text);
                else if (line.text == "\\currentKnob")
                    knob.PutString(HM_KEY_KNOB_CURRENT, line.text);
                else if (line.text == "\\expanded")
                    stylet.PutString(HM_KEY_STYLET_EXPANDED, line.text);
                else
                    stylet.PutString(HM_KEY_STYLET_SHOWN, line.text);
                break;
            case RecipeText::Line::Kind::Stylet:
                if (n > 0) {
                    finishStylet();
                    k = 0;
                }
                if (n < 10) {
                    const std::string visible = lengthPrefixed(" " + line.display);
                    checkHostResult(write->PutString(token, HM_KEY_STYLET_TEXT_FIRST + n,
                                                     reinterpret_cast<const unsigned char*>(visible.data())),
                                    "WriteDescriptor::PutString");
                }
                stylet.reset();
                stylet.PutString(HM_KEY_STYLET_NAME, line.id);
                knobList.reset();
                ++n;
                break;
            }
        });
    } catch (const RecipeText::LineRefusal& e) {
        throw std::runtime_error(std::string("recipe ") + e.what());
    }
    if (n > 0)
        finishStylet();

    recipeObject.PutList(HM_KEY_LIST, styletList);
    HostDescriptorHandle flat = recipeObject.AsHandle();
    {
        // A put copies: the flattened recipe is ours to dispose of afterwards.
        const HandleGuard flatGuard(handleProcs, flat);
        checkHostResult(write->PutObject(token, HM_KEY_RECIPE, HM_CLASS_RECIPE, flat), "WriteDescriptor::PutObject");
    }

    // The close ends the token whatever it answers; the step recorded so far goes only
    // once its successor is there.
    HostDescriptorHandle written = nullptr;
    tokenGuard.token = nullptr;
    const HostErr closed = write->CloseWriteDescriptor(token, &written);
    if (closed != 0) {
        if (written != nullptr && handleProcs != nullptr)
            handleProcs->Dispose(written);
        checkHostResult(closed, "WriteDescriptor::CloseWriteDescriptor");
    }
    if (params->descriptor != nullptr && handleProcs != nullptr)
        handleProcs->Dispose(params->descriptor);
    params->descriptor = written;
    params->recordInfo = 0;
}

bool EnhancedFilterRecord::holdsDescriptor() const
{
    return descriptorParameters != nullptr && descriptorParameters->descriptor != nullptr;
}

} // namespace hm::ps
