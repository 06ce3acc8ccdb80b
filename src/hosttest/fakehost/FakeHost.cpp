/*
 * Answers a plug-in's calls as a host would, inside the test process. The filter record leads the
 * plug-in to tables of plain C callbacks, which reach the one live FakeHost through current().
 * Suite callbacks go through enter(), which counts the call and may inject an error, and then
 * through find(), which turns a handle into its object or records a fault. Handles are addresses
 * of objects owned by the host's live table, and descriptors, lists and references are copied
 * whenever they pass through a handle, so two handles never share contents. Played events and
 * property requests end in play() and get(), which work on an optional model document and write a
 * log.
 */
#include "hosttest/fakehost/FakeHost.h"

#include "plugin/hostapi/HostCodes.h"
#include "util/Assert.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace hm::fake {

// One type for everything a handle can stand for; kind decides which fields mean something. find()
// compares kind, so a list handle passed where a descriptor belongs is refused just like a freed
// one.
struct FakeHost::Object {
    enum Kind { kDescriptor, kList, kReference, kMemory, kZString, kReadToken, kWriteToken };
    explicit Object(int kind) : kind(kind) {}

    int kind;
    Descriptor descriptor;      // a descriptor, a token's, a flattened one in memory
    bool flattened = false;     // memory that holds a descriptor
    List list;
    Reference reference;
    std::vector<char> bytes;    // memory
    std::string text;           // a string
    // The entry handed out last is therefore at next - 1, which is where rdGetObject looks.
    std::size_t next = 0;       // a read token's next entry
    HostErr readError = 0;      // a read token's last error, which its close answers
};

namespace {

// The callbacks have no context argument, so they find their host here; the constructor sets it
// and the destructor clears it.
FakeHost* theHost = nullptr;

using Object = FakeHost::Object;

// Declares host in the calling function, so it can stand only once there and must come before
// FAKE_FIND, which uses that name. An injected code ends the function before it has done its work.
#define FAKE_ENTER(call)                                                                           \
    FakeHost& host = FakeHost::current();                                                          \
    if (const auto injected = host.enter(call))                                                    \
    return static_cast<HostErr>(*injected)

// Expands to several statements, so it cannot be the unbraced body of an if. find() has already
// recorded the fault when this returns HOST_BAD_HANDLE.
#define FAKE_FIND(var, handle, kind, call)                                                         \
    Object* var = host.find(handle, Object::kind, call);                                           \
    if (var == nullptr)                                                                            \
    return HOST_BAD_HANDLE

// The host's table owns the object; the caller has to free the handle, or it stays live until the
// host is destroyed.
template <class Handle>
Handle newDescriptor(FakeHost& host, Descriptor d)
{
    auto o = std::make_unique<Object>(Object::kDescriptor);
    o->descriptor = std::move(d);
    return host.add<Handle>(std::move(o));
}

HostHandle newFlattened(FakeHost& host, Descriptor d)
{
    // The bytes stay empty: only the descriptor procedures look inside.
    auto o = std::make_unique<Object>(Object::kMemory);
    o->descriptor = std::move(d);
    o->flattened = true;
    return host.add<HostHandle>(std::move(o));
}

// A value of the descriptor under key, of the type asked.
HostErr lookUp(const Object* o, DescriptorKeyID key, DescriptorTypeID type, const Value** value)
{
    // A missing key and a wrong type get different errors, and nothing is converted: asking for an
    // integer entry as a float answers HOST_WRONG_TYPE.
    const Value* v = o->descriptor.find(key);
    if (v == nullptr)
        return HOST_KEY_NOT_FOUND;
    if (v->type != type)
        return HOST_WRONG_TYPE;
    *value = v;
    return 0;
}

// ---- descriptor suite ----

HostErr dMake(PIActionDescriptor* out)
{
    FAKE_ENTER("ActionDescriptor.Make");
    *out = newDescriptor<PIActionDescriptor>(host, {});
    return 0;
}

HostErr dFree(PIActionDescriptor d)
{
    FAKE_ENTER("ActionDescriptor.Free");
    FAKE_FIND(o, d, kDescriptor, "ActionDescriptor.Free");
    host.remove(o);
    return 0;
}

// Copies the descriptor out, so the memory handle stays valid and still has to be disposed of by
// itself. Memory that holds plain bytes is refused.
HostErr dHandleToDescriptor(HostDescriptorHandle h, PIActionDescriptor* out)
{
    FAKE_ENTER("ActionDescriptor.HandleToDescriptor");
    FAKE_FIND(o, h, kMemory, "ActionDescriptor.HandleToDescriptor");
    if (!o->flattened)
        return HOST_WRONG_TYPE;
    *out = newDescriptor<PIActionDescriptor>(host, o->descriptor);
    return 0;
}

// A snapshot: later puts into the descriptor do not reach the flattened copy.
HostErr dAsHandle(PIActionDescriptor d, HostDescriptorHandle* out)
{
    FAKE_ENTER("ActionDescriptor.AsHandle");
    FAKE_FIND(o, d, kDescriptor, "ActionDescriptor.AsHandle");
    *out = newFlattened(host, o->descriptor);
    return 0;
}

HostErr dClear(PIActionDescriptor d)
{
    FAKE_ENTER("ActionDescriptor.Clear");
    FAKE_FIND(o, d, kDescriptor, "ActionDescriptor.Clear");
    o->descriptor.entries.clear();
    return 0;
}

HostErr dHasKey(PIActionDescriptor d, DescriptorKeyID key, HostBoolean* has)
{
    FAKE_ENTER("ActionDescriptor.HasKey");
    FAKE_FIND(o, d, kDescriptor, "ActionDescriptor.HasKey");
    *has = o->descriptor.find(key) != nullptr;
    return 0;
}

HostErr dGetType(PIActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type)
{
    FAKE_ENTER("ActionDescriptor.GetType");
    FAKE_FIND(o, d, kDescriptor, "ActionDescriptor.GetType");
    const Value* v = o->descriptor.find(key);
    if (v == nullptr)
        return HOST_KEY_NOT_FOUND;
    *type = v->type;
    return 0;
}

// The shared end of the put callbacks. It does not call enter(), because its caller has, and a
// second call would count the use twice.
HostErr put(const char* call, PIActionDescriptor d, DescriptorKeyID key, Value value)
{
    FakeHost& host = FakeHost::current();
    FAKE_FIND(o, d, kDescriptor, call);
    o->descriptor.put(key, std::move(value));
    return 0;
}

HostErr dPutInteger(PIActionDescriptor d, DescriptorKeyID key, std::int32_t v)
{
    FAKE_ENTER("ActionDescriptor.PutInteger");
    return put("ActionDescriptor.PutInteger", d, key, Value::ofInteger(v));
}

HostErr dPutFloat(PIActionDescriptor d, DescriptorKeyID key, double v)
{
    FAKE_ENTER("ActionDescriptor.PutFloat");
    return put("ActionDescriptor.PutFloat", d, key, Value::ofFloat(v));
}

HostErr dPutBoolean(PIActionDescriptor d, DescriptorKeyID key, HostBoolean v)
{
    FAKE_ENTER("ActionDescriptor.PutBoolean");
    return put("ActionDescriptor.PutBoolean", d, key, Value::ofBoolean(v != 0));
}

HostErr dPutString(PIActionDescriptor d, DescriptorKeyID key, const char* text)
{
    FAKE_ENTER("ActionDescriptor.PutString");
    if (text == nullptr)
        return HOST_PARAM_ERR;
    return put("ActionDescriptor.PutString", d, key, Value::ofText(text));
}

HostErr dPutClass(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls)
{
    FAKE_ENTER("ActionDescriptor.PutClass");
    return put("ActionDescriptor.PutClass", d, key, Value::ofClass(cls));
}

HostErr dPutEnumerated(PIActionDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    FAKE_ENTER("ActionDescriptor.PutEnumerated");
    return put("ActionDescriptor.PutEnumerated", d, key, Value::ofEnumerated(type, value));
}

// The value is copied with all it holds, so the caller still owns its own handle and later changes
// to it do not show in the parent.
HostErr dPutObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID cls, PIActionDescriptor value)
{
    FAKE_ENTER("ActionDescriptor.PutObject");
    FAKE_FIND(v, value, kDescriptor, "ActionDescriptor.PutObject");
    return put("ActionDescriptor.PutObject", d, key, Value::ofObject(cls, v->descriptor));
}

HostErr dPutList(PIActionDescriptor d, DescriptorKeyID key, PIActionList value)
{
    FAKE_ENTER("ActionDescriptor.PutList");
    FAKE_FIND(v, value, kList, "ActionDescriptor.PutList");
    return put("ActionDescriptor.PutList", d, key, Value::ofList(v->list));
}

HostErr dPutReference(PIActionDescriptor d, DescriptorKeyID key, PIActionReference value)
{
    FAKE_ENTER("ActionDescriptor.PutReference");
    FAKE_FIND(v, value, kReference, "ActionDescriptor.PutReference");
    return put("ActionDescriptor.PutReference", d, key, Value::ofReference(v->reference));
}

// Relies on the parameters being named d and key, and leaves host, o and v behind for the lines
// that follow. On an error the function returns before its out parameters are touched.
#define FAKE_GET(call, type)                                                                       \
    FAKE_ENTER(call);                                                                              \
    FAKE_FIND(o, d, kDescriptor, call);                                                            \
    const Value* v = nullptr;                                                                      \
    if (const HostErr e = lookUp(o, key, type, &v))                                                \
    return e

HostErr dGetInteger(PIActionDescriptor d, DescriptorKeyID key, std::int32_t* out)
{
    FAKE_GET("ActionDescriptor.GetInteger", HOST_TYPE_INTEGER);
    *out = v->integer;
    return 0;
}

HostErr dGetFloat(PIActionDescriptor d, DescriptorKeyID key, double* out)
{
    FAKE_GET("ActionDescriptor.GetFloat", HOST_TYPE_FLOAT);
    *out = v->number;
    return 0;
}

HostErr dGetBoolean(PIActionDescriptor d, DescriptorKeyID key, HostBoolean* out)
{
    FAKE_GET("ActionDescriptor.GetBoolean", HOST_TYPE_BOOLEAN);
    *out = v->boolean;
    return 0;
}

// Leaves out the terminating zero, so a buffer for the whole text needs one byte more than this
// answer.
HostErr dGetStringLength(PIActionDescriptor d, DescriptorKeyID key, std::uint32_t* out)
{
    FAKE_GET("ActionDescriptor.GetStringLength", HOST_TYPE_TEXT);
    *out = static_cast<std::uint32_t>(v->text.size());
    return 0;
}

HostErr dGetString(PIActionDescriptor d, DescriptorKeyID key, char* text, std::uint32_t maxLength)
{
    FAKE_GET("ActionDescriptor.GetString", HOST_TYPE_TEXT);
    if (text == nullptr || maxLength == 0)
        return HOST_PARAM_ERR;
    // Text that is too long is cut and the call still succeeds: "Blur" has length 4, a maxLength
    // of 4 yields "Blu", and 5 yields all of it.
    const std::size_t n = std::min<std::size_t>(v->text.size(), maxLength - 1);
    std::memcpy(text, v->text.data(), n);
    text[n] = '\0';
    return 0;
}

// An enumerated value keeps its type in cls, the field that holds the class of an object value.
HostErr dGetEnumerated(PIActionDescriptor d, DescriptorKeyID key, DescriptorEnumTypeID* type, DescriptorEnumID* value)
{
    FAKE_GET("ActionDescriptor.GetEnumerated", HOST_TYPE_ENUMERATED);
    *type = v->cls;
    *value = v->enumValue;
    return 0;
}

// Each call makes a new handle with its own copy, which the caller frees. To change a nested
// object, edit the copy and put it back under the key.
HostErr dGetObject(PIActionDescriptor d, DescriptorKeyID key, DescriptorClassID* cls, PIActionDescriptor* out)
{
    FAKE_GET("ActionDescriptor.GetObject", HOST_TYPE_OBJECT);
    *cls = v->cls;
    *out = newDescriptor<PIActionDescriptor>(host, *v->object);
    return 0;
}

HostErr dGetList(PIActionDescriptor d, DescriptorKeyID key, PIActionList* out)
{
    FAKE_GET("ActionDescriptor.GetList", HOST_TYPE_LIST);
    auto list = std::make_unique<Object>(Object::kList);
    list->list = *v->list;
    *out = host.add<PIActionList>(std::move(list));
    return 0;
}

// Filled by position, so the order must follow the members of ActionDescriptorProcs. dFree and
// dClear have the same signature, so exchanging them would still compile.
const ActionDescriptorProcs theDescriptorProcs = {
    dMake,       dFree,      dHandleToDescriptor, dAsHandle,        dClear,      dHasKey,
    dGetType,    dPutInteger, dPutFloat,          dPutBoolean,      dPutString,  dPutClass,
    dPutEnumerated, dPutObject, dPutList,         dPutReference,    dGetInteger, dGetFloat,
    dGetBoolean, dGetStringLength, dGetString,     dGetEnumerated,   dGetObject,  dGetList,
};

// ---- list suite ----

HostErr lMake(PIActionList* out)
{
    FAKE_ENTER("ActionList.Make");
    *out = host.add<PIActionList>(std::make_unique<Object>(Object::kList));
    return 0;
}

HostErr lFree(PIActionList l)
{
    FAKE_ENTER("ActionList.Free");
    FAKE_FIND(o, l, kList, "ActionList.Free");
    host.remove(o);
    return 0;
}

HostErr lGetCount(PIActionList l, std::uint32_t* count)
{
    FAKE_ENTER("ActionList.GetCount");
    FAKE_FIND(o, l, kList, "ActionList.GetCount");
    *count = static_cast<std::uint32_t>(o->list.items.size());
    return 0;
}

// Appends a copy; the caller goes on owning the descriptor it passed.
HostErr lPutObject(PIActionList l, DescriptorClassID cls, PIActionDescriptor value)
{
    FAKE_ENTER("ActionList.PutObject");
    FAKE_FIND(o, l, kList, "ActionList.PutObject");
    FAKE_FIND(v, value, kDescriptor, "ActionList.PutObject");
    o->list.items.push_back(Value::ofObject(cls, v->descriptor));
    return 0;
}

// The index counts from 0, so with two items 0 and 1 are valid and 2 answers HOST_BAD_INDEX.
HostErr lGetObject(PIActionList l, std::uint32_t index, DescriptorClassID* cls, PIActionDescriptor* out)
{
    FAKE_ENTER("ActionList.GetObject");
    FAKE_FIND(o, l, kList, "ActionList.GetObject");
    if (index >= o->list.items.size())
        return HOST_BAD_INDEX;
    const Value& v = o->list.items[index];
    if (v.type != HOST_TYPE_OBJECT)
        return HOST_WRONG_TYPE;
    *cls = v.cls;
    *out = newDescriptor<PIActionDescriptor>(host, *v.object);
    return 0;
}

const ActionListProcs theListProcs = {lMake, lFree, lGetCount, lPutObject, lGetObject};

// ---- reference suite ----

HostErr rMake(PIActionReference* out)
{
    FAKE_ENTER("ActionReference.Make");
    *out = host.add<PIActionReference>(std::make_unique<Object>(Object::kReference));
    return 0;
}

HostErr rFree(PIActionReference r)
{
    FAKE_ENTER("ActionReference.Free");
    FAKE_FIND(o, r, kReference, "ActionReference.Free");
    host.remove(o);
    return 0;
}

// The part is marked as not enumerated, and FakeHost::get() answers only enumerated ones, so a Get
// on such a reference fails.
HostErr rPutClass(PIActionReference r, DescriptorClassID cls)
{
    FAKE_ENTER("ActionReference.PutClass");
    FAKE_FIND(o, r, kReference, "ActionReference.PutClass");
    o->reference.parts.push_back({cls, false, 0, 0});
    return 0;
}

HostErr rPutEnumerated(PIActionReference r, DescriptorClassID cls, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    FAKE_ENTER("ActionReference.PutEnumerated");
    FAKE_FIND(o, r, kReference, "ActionReference.PutEnumerated");
    o->reference.parts.push_back({cls, true, type, value});
    return 0;
}

const ActionReferenceProcs theReferenceProcs = {rMake, rFree, rPutClass, rPutEnumerated};

// ---- action control ----

HostErr cPlay(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor d, std::int32_t options)
{
    // Cleared before FAKE_ENTER, so the caller sees null after an injected failure as well.
    if (result != nullptr)
        *result = nullptr;
    FAKE_ENTER("ActionControl.Play");
    // Stays empty when the caller passes no descriptor, which is allowed and not a bad handle.
    Descriptor given;
    if (d != nullptr) {
        FAKE_FIND(o, d, kDescriptor, "ActionControl.Play");
        given = o->descriptor;
    }
    Descriptor answer;
    const HostErr r = host.play(event, given, options, answer);
    // A handle is made only if the caller has somewhere to receive it; otherwise nobody could free
    // it.
    if (r == 0 && result != nullptr)
        *result = newDescriptor<PIActionDescriptor>(host, std::move(answer));
    return r;
}

HostErr cGet(PIActionDescriptor* result, PIActionReference ref)
{
    if (result != nullptr)
        *result = nullptr;
    FAKE_ENTER("ActionControl.Get");
    FAKE_FIND(o, ref, kReference, "ActionControl.Get");
    auto answer = host.get(o->reference);
    if (!answer)
        return HOST_PARAM_ERR;
    if (result != nullptr)
        *result = newDescriptor<PIActionDescriptor>(host, std::move(*answer));
    return 0;
}

// Duplicates are kept: a plug-in that registers the same callback twice is called twice for each
// event.
HostErr cAddNotify(SPPluginRef self, DescriptorEventID event, HostNotifyProc proc, void* userData)
{
    FAKE_ENTER("ActionControl.AddNotify");
    if (proc == nullptr)
        return HOST_PARAM_ERR;
    host.notifiers_.push_back({self, event, proc, userData});
    return 0;
}

// HOST_EVENT_ALL drops every registration of this plug-in. Any other event drops only those made
// for exactly that event, so one made for HOST_EVENT_ALL survives. Finding nothing to remove is
// still a success.
HostErr cRemoveNotify(SPPluginRef self, DescriptorEventID event)
{
    FAKE_ENTER("ActionControl.RemoveNotify");
    auto& n = host.notifiers_;
    n.erase(std::remove_if(n.begin(), n.end(),
                           [&](const FakeHost::Notifier& x) {
                               return x.self == self && (event == HOST_EVENT_ALL || x.event == event);
                           }),
            n.end());
    return 0;
}

// Runs proc at once on the calling thread and answers proc's own result. The begin and end lines
// enclose whatever proc plays, so a test can tell from the log what fell inside the history step.
// A null proc is answered like a bad reference.
std::int32_t cSuspendHistory(PIActionReference ref, HostSuspendHistoryProc proc, void* userData, HostZString name)
{
    FakeHost& host = FakeHost::current();
    if (const auto injected = host.enter("ActionControl.SuspendHistory"))
        return *injected;
    if (host.find(ref, Object::kReference, "ActionControl.SuspendHistory") == nullptr || proc == nullptr)
        return HOST_BAD_HANDLE;
    std::string title;
    if (name != nullptr) {
        // A name that is not a live string records a fault but does not stop the call; the title
        // just stays empty.
        if (Object* z = host.find(name, Object::kZString, "ActionControl.SuspendHistory"))
            title = z->text;
    }
    host.addLog("SuspendHistory \"" + title + "\" begin");
    const std::int32_t r = proc(userData);
    host.addLog("SuspendHistory \"" + title + "\" end " + std::to_string(r));
    return r;
}

HostErr cStringIDToTypeID(const char* text, DescriptorTypeID* type)
{
    FAKE_ENTER("ActionControl.StringIDToTypeID");
    if (text == nullptr)
        return HOST_PARAM_ERR;
    *type = host.typeIDFor(text);
    return 0;
}

const ActionControlProcs theControlProcs = {cPlay, cGet, cAddNotify, cRemoveNotify, cSuspendHistory, cStringIDToTypeID};

// ---- strings, UI hooks, buffers ----

HostSPErr zMake(const char* text, std::size_t byteCount, HostZString* out)
{
    FAKE_ENTER("ZString.MakeFromCString");
    if (text == nullptr)
        return HOST_PARAM_ERR;
    auto o = std::make_unique<Object>(Object::kZString);
    // Stops at the first zero byte or after byteCount, whichever comes first, so text need not be
    // terminated: "Layer" with a count of 3 is kept as "Lay".
    o->text.assign(text, strnlen(text, byteCount));
    *out = host.add<HostZString>(std::move(o));
    return 0;
}

HostSPErr zRelease(HostZString z)
{
    FAKE_ENTER("ZString.Release");
    FAKE_FIND(o, z, kZString, "ZString.Release");
    host.remove(o);
    return 0;
}

const ZStringProcs theZStringProcs = {zMake, zRelease};

HostSPErr uMainWindow(HostWindow* window)
{
    FAKE_ENTER("UIHooks.MainWindow");
    *window = host.mainWindow();
    return 0;
}

const UIHooksProcs theUIHooksProcs = {uMainWindow};

char* bNew(std::uint32_t* requestedSize, std::uint32_t minimumSize)
{
    FakeHost& host = FakeHost::current();
    if (host.enter("Buffer.New"))
        return nullptr;
    // requestedSize works both ways: a request of 100 with a minimum of 400 gives a block of 400
    // and writes 400 back. Without it the minimum is the size.
    std::uint32_t size = minimumSize;
    if (requestedSize != nullptr) {
        size = std::max(*requestedSize, minimumSize);
        *requestedSize = size;
    }
    // The limit covers the sum of all blocks not yet disposed of: with a limit of 1000 and 700 in
    // use, a block of 400 is refused, while one of 300 still fits.
    if (host.bufferLimit && host.bufferBytes_ + size > *host.bufferLimit)
        return nullptr;
    // A size of 0 still gets a real one-byte block, so its address is not null and is a key of its
    // own; it is booked as 0 bytes.
    char* block = new char[std::max<std::uint32_t>(size, 1)];
    host.buffers_[block] = size;
    host.bufferBytes_ += size;
    return block;
}

// The result of enter() is ignored because there is no way to report it; the call is still
// counted. The caller's pointer is nulled, so disposing through it again does nothing.
void bDispose(char** block)
{
    FakeHost& host = FakeHost::current();
    host.enter("Buffer.Dispose");
    if (block == nullptr || *block == nullptr)
        return;
    auto it = host.buffers_.find(*block);
    if (it == host.buffers_.end()) {
        // A pointer that bNew did not hand out, or that is already gone, is recorded and left
        // alone; deleting it would corrupt the heap.
        host.fault("Buffer.Dispose: unknown block");
        return;
    }
    delete[] it->first;
    host.bufferBytes_ -= it->second;
    host.buffers_.erase(it);
    *block = nullptr;
}

// An unknown block answers 0 without a fault, so the answer alone does not tell it from a block of
// size 0.
std::uint32_t bGetSize(char* block)
{
    FakeHost& host = FakeHost::current();
    host.enter("Buffer.GetSize");
    auto it = host.buffers_.find(block);
    return it == host.buffers_.end() ? 0 : it->second;
}

const BufferProcs theBufferProcs = {bNew, bDispose, bGetSize};

// ---- handle and property procedures ----

HostHandle hNew(std::int32_t size)
{
    FakeHost& host = FakeHost::current();
    if (host.enter("Handle.New") || size < 0)
        return nullptr;
    auto o = std::make_unique<Object>(Object::kMemory);
    // resize fills the new bytes with zeros.
    o->bytes.resize(std::size_t(size));
    return host.add<HostHandle>(std::move(o));
}

// Null is ignored without a fault. setRecordDescriptor and dropRecordDescriptor come through here
// too, so their disposals count as uses of Handle.Dispose.
void hDispose(HostHandle h)
{
    FakeHost& host = FakeHost::current();
    host.enter("Handle.Dispose");
    if (h == nullptr)
        return;
    if (Object* o = host.find(h, Object::kMemory, "Handle.Dispose"))
        host.remove(o);
}

// A flattened descriptor answers 0 unless it has been resized, since its content is not kept in
// bytes.
std::int32_t hGetSize(HostHandle h)
{
    FakeHost& host = FakeHost::current();
    host.enter("Handle.GetSize");
    Object* o = host.find(h, Object::kMemory, "Handle.GetSize");
    return o == nullptr ? 0 : static_cast<std::int32_t>(o->bytes.size());
}

HostErr hSetSize(HostHandle h, std::int32_t size)
{
    FAKE_ENTER("Handle.SetSize");
    FAKE_FIND(o, h, kMemory, "Handle.SetSize");
    if (size < 0)
        return HOST_PARAM_ERR;
    o->bytes.resize(std::size_t(size));
    // Resizing makes it plain memory: HandleToDescriptor then answers HOST_WRONG_TYPE and
    // OpenReadDescriptor answers null.
    o->flattened = false;
    return 0;
}

// The pointer leads straight into the vector, so a later SetSize may leave it dangling and the
// caller has to lock again. No lock count is kept; hUnlock only checks that the handle is live.
char* hLock(HostHandle h, HostBoolean)
{
    FakeHost& host = FakeHost::current();
    if (host.enter("Handle.Lock"))
        return nullptr;
    Object* o = host.find(h, Object::kMemory, "Handle.Lock");
    return o == nullptr ? nullptr : o->bytes.data();
}

void hUnlock(HostHandle h)
{
    FakeHost& host = FakeHost::current();
    host.enter("Handle.Unlock");
    host.find(h, Object::kMemory, "Handle.Unlock");
}

// Only the document's title can be asked for, and only while there is a document. The caller owns
// the new handle and must dispose of it.
HostErr pGetProperty(HostFourCC signature, HostFourCC key, std::int32_t, intptr_t*, HostHandle* complex)
{
    FAKE_ENTER("Property.GetProperty");
    if (signature != HOST_PROPERTY_SIGNATURE || key != HOST_PROPERTY_TITLE || !host.document || complex == nullptr)
        return HOST_PARAM_ERR;
    auto o = std::make_unique<Object>(Object::kMemory);
    // Holds no terminating zero; the length comes from Handle.GetSize.
    o->bytes.assign(host.document->title.begin(), host.document->title.end());
    *complex = host.add<HostHandle>(std::move(o));
    return 0;
}

// ---- the record's descriptor procedures ----

HostReadToken rdOpen(HostDescriptorHandle h, const DescriptorKeyID*)
{
    FakeHost& host = FakeHost::current();
    if (host.enter("ReadDescriptor.OpenReadDescriptor") || h == nullptr)
        return nullptr;
    Object* o = host.find(h, Object::kMemory, "ReadDescriptor.OpenReadDescriptor");
    if (o == nullptr || !o->flattened)
        return nullptr;
    auto token = std::make_unique<Object>(Object::kReadToken);
    // The token reads its own copy, so the caller may dispose of the handle while reading goes on.
    token->descriptor = o->descriptor;
    return host.add<HostReadToken>(std::move(token));
}

// A close ends its token whatever it answers, a refused one too: the caller cannot
// close it again.
HostErr rdClose(HostReadToken t)
{
    FakeHost& host = FakeHost::current();
    // Held back instead of returned at once, because the token has to be removed first.
    const auto injected = host.enter("ReadDescriptor.CloseReadDescriptor");
    FAKE_FIND(o, t, kReadToken, "ReadDescriptor.CloseReadDescriptor");
    // An injected code takes the place of an error met while reading. It is copied out here
    // because remove() destroys the object that holds it.
    const HostErr error = injected ? static_cast<HostErr>(*injected) : o->readError;
    host.remove(o);
    return error;
}

// Answers 1 with the next entry, or 0 at the end or after an error; only the close tells the two
// apart. Each out parameter may be null.
HostBoolean rdGetKey(HostReadToken t, DescriptorKeyID* key, DescriptorTypeID* type, std::int32_t* flags)
{
    FakeHost& host = FakeHost::current();
    const auto injected = host.enter("ReadDescriptor.GetKey");
    Object* o = host.find(t, Object::kReadToken, "ReadDescriptor.GetKey");
    // As a host does: no more keys after an error, and the close answers it.
    if (o != nullptr && injected)
        o->readError = static_cast<HostErr>(*injected);
    if (o == nullptr || o->readError != 0 || o->next >= o->descriptor.entries.size())
        return 0;
    const auto& [k, v] = o->descriptor.entries[o->next++];
    if (key != nullptr)
        *key = k;
    if (type != nullptr)
        *type = v.type;
    if (flags != nullptr)
        *flags = 0;
    return 1;
}

HostErr rdGetObject(HostReadToken t, DescriptorClassID* cls, HostDescriptorHandle* out)
{
    FakeHost& host = FakeHost::current();
    const auto injected = host.enter("ReadDescriptor.GetObject");
    FAKE_FIND(o, t, kReadToken, "ReadDescriptor.GetObject");
    // Remembers the error in the token as well as returning it, so GetKey stops there and the
    // close reports it even if the caller ignored this answer.
    const auto refuse = [o](HostErr error) { return o->readError = error; };
    if (injected)
        return refuse(static_cast<HostErr>(*injected));
    // No key has been read yet, so there is no current entry, and next - 1 below would wrap round.
    if (o->next == 0)
        return refuse(HOST_PARAM_ERR);
    // Reads the entry of the latest GetKey: after the first key next is 1 and this is entry 0. It
    // does not move on, so asking twice gives two separate copies.
    const Value& v = o->descriptor.entries[o->next - 1].second;
    if (v.type != HOST_TYPE_OBJECT)
        return refuse(HOST_WRONG_TYPE);
    if (cls != nullptr)
        *cls = v.cls;
    *out = newFlattened(host, *v.object);
    return 0;
}

HostWriteToken wrOpen()
{
    FakeHost& host = FakeHost::current();
    if (host.enter("WriteDescriptor.OpenWriteDescriptor"))
        return nullptr;
    return host.add<HostWriteToken>(std::make_unique<Object>(Object::kWriteToken));
}

HostErr wrClose(HostWriteToken t, HostDescriptorHandle* out)
{
    FakeHost& host = FakeHost::current();
    const auto injected = host.enter("WriteDescriptor.CloseWriteDescriptor");
    FAKE_FIND(o, t, kWriteToken, "WriteDescriptor.CloseWriteDescriptor");
    // Moved out before the token is destroyed. The token ends even when an error is injected, and
    // what was written is then dropped.
    Descriptor written = std::move(o->descriptor);
    host.remove(o);
    if (injected)
        return static_cast<HostErr>(*injected);
    if (out != nullptr)
        *out = newFlattened(host, std::move(written));
    return 0;
}

HostErr wrPutString(HostWriteToken t, DescriptorKeyID key, const unsigned char* text)
{
    FAKE_ENTER("WriteDescriptor.PutString");
    FAKE_FIND(o, t, kWriteToken, "WriteDescriptor.PutString");
    if (text == nullptr)
        return HOST_PARAM_ERR;
    // The text is length-prefixed: the first byte is the count and the characters follow, so 3, a,
    // b, c becomes "abc". That limits it to 255 bytes.
    o->descriptor.put(key, Value::ofText(std::string(reinterpret_cast<const char*>(text) + 1, text[0])));
    return 0;
}

// Takes a copy of the flattened descriptor, so the caller still has to dispose of h.
HostErr wrPutObject(HostWriteToken t, DescriptorKeyID key, DescriptorClassID cls, HostDescriptorHandle h)
{
    FAKE_ENTER("WriteDescriptor.PutObject");
    FAKE_FIND(o, t, kWriteToken, "WriteDescriptor.PutObject");
    FAKE_FIND(m, h, kMemory, "WriteDescriptor.PutObject");
    if (!m->flattened)
        return HOST_WRONG_TYPE;
    o->descriptor.put(key, Value::ofObject(cls, m->descriptor));
    return 0;
}

// The record's callback until a FakeFilterDocument installs its own: it succeeds without handing
// out any pixels.
HostErr advanceState() { return 0; }

} // namespace

// ---- the basic suite ----

HostSPErr fakeAcquireSuite(const char* name, std::int32_t version, const void** suite)
{
    FakeHost& host = FakeHost::current();
    if (const auto injected = host.enter("Basic.AcquireSuite"))
        return *injected;
    if (name == nullptr || suite == nullptr)
        return HOST_PARAM_ERR;
    const std::string n = name;
    // Comes before the table of known suites, so withoutSuite() hides a suite in all its versions.
    if (std::find(host.missingSuites_.begin(), host.missingSuites_.end(), n) != host.missingSuites_.end())
        return HOST_SUITE_NOT_FOUND;
    struct Known {
        const char* name;
        std::int32_t version;
        const void* procs;
    };
    static const Known known[] = {
        {HOST_ACTION_DESCRIPTOR_SUITE, HOST_ACTION_DESCRIPTOR_SUITE_VERSION, &theDescriptorProcs},
        {HOST_ACTION_LIST_SUITE, HOST_ACTION_LIST_SUITE_VERSION, &theListProcs},
        {HOST_ACTION_REFERENCE_SUITE, HOST_ACTION_REFERENCE_SUITE_VERSION, &theReferenceProcs},
        {HOST_ACTION_CONTROL_SUITE, HOST_ACTION_CONTROL_SUITE_VERSION, &theControlProcs},
        {HOST_ZSTRING_SUITE, HOST_ZSTRING_SUITE_VERSION, &theZStringProcs},
        {HOST_UI_HOOKS_SUITE, HOST_UI_HOOKS_SUITE_VERSION, &theUIHooksProcs},
        {HOST_BUFFER_SUITE, HOST_BUFFER_SUITE_VERSION, &theBufferProcs},
    };
    // The version must match exactly; a newer or older one is answered as if the suite did not
    // exist.
    for (const Known& k : known)
        if (n == k.name && version == k.version) {
            *suite = k.procs;
            // Counted per name and version together, so a release has to give the same pair.
            ++host.acquired_[n + " " + std::to_string(version)];
            return 0;
        }
    return HOST_SUITE_NOT_FOUND;
}

namespace {

// Only lowers the count; the tables are static and stay usable. Releasing more often than
// acquiring records a fault and answers an error.
HostSPErr fakeReleaseSuite(const char* name, std::int32_t version)
{
    FakeHost& host = FakeHost::current();
    if (const auto injected = host.enter("Basic.ReleaseSuite"))
        return *injected;
    auto it = host.acquired_.find(std::string(name ? name : "") + " " + std::to_string(version));
    if (it == host.acquired_.end() || it->second == 0) {
        host.fault(std::string("Basic.ReleaseSuite: not acquired: ") + (name ? name : "(null)"));
        return HOST_PARAM_ERR;
    }
    --it->second;
    return 0;
}

// Null equals nothing, not even another null. An injected code has no effect here, though the call
// is counted.
HostBoolean fakeIsEqual(const char* a, const char* b)
{
    FakeHost::current().enter("Basic.IsEqual");
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

SPBasicSuite theBasicSuite = {fakeAcquireSuite, fakeReleaseSuite, fakeIsEqual};

} // namespace

// ---- the host ----

struct FakeHost::Record {
    // The constructor points this record at the members beside it, so the whole structure must
    // stay at one address; FakeHost keeps it on the heap through record_.
    HostFilterRecord record{};
    HostBigDocument big{};
    HostDescriptorParameters parameters{};
    HostReadDescriptorProcs readProcs{rdOpen, rdClose, rdGetKey, rdGetObject};
    HostWriteDescriptorProcs writeProcs{wrOpen, wrClose, wrPutString, wrPutObject};
    HostHandleProcs handleProcs{hNew, hDispose, hGetSize, hSetSize, hLock, hUnlock};
    HostPropertyProcs propertyProcs{pGetProperty};
    HostDocumentInfo documentInfo{};
};

FakeHost::FakeHost() : thread_(std::this_thread::get_id()), record_(std::make_unique<Record>())
{
    // Only one host can live at a time, since the callbacks can reach only one.
    HM_ASSERT(theHost == nullptr);
    theHost = this;
    // Playing this event succeeds even without a document, because play() looks at fixed results
    // before it asks for one. A test may replace the entry.
    playResults_[HOST_FOURCC('o', 'r', 'v', 'N')] = 0;
    Record& r = *record_;
    r.parameters.readDescriptorProcs = &r.readProcs;
    r.parameters.writeDescriptorProcs = &r.writeProcs;
    r.record.sSPBasic = &theBasicSuite;
    r.record.bigDocumentData = &r.big;
    r.record.descriptorParameters = &r.parameters;
    r.record.handleProcs = &r.handleProcs;
    r.record.propertyProcs = &r.propertyProcs;
    r.record.documentInfo = &r.documentInfo;
    r.record.advanceState = advanceState;
}

FakeHost::~FakeHost()
{
    // Blocks the plug-in never disposed of are raw arrays and must be deleted by hand; the objects
    // behind handles go with their owning table.
    for (const auto& [block, size] : buffers_)
        delete[] block;
    theHost = nullptr;
}

FakeHost& FakeHost::current()
{
    HM_ASSERT(theHost != nullptr);
    return *theHost;
}

SPBasicSuite* FakeHost::basic() { return &theBasicSuite; }
const ActionDescriptorProcs* FakeHost::descriptorProcs() const { return &theDescriptorProcs; }
const ActionListProcs* FakeHost::listProcs() const { return &theListProcs; }
const ActionReferenceProcs* FakeHost::referenceProcs() const { return &theReferenceProcs; }
const ActionControlProcs* FakeHost::controlProcs() const { return &theControlProcs; }
HostHandleProcs* FakeHost::handleProcs() { return &record_->handleProcs; }

// Copies planes, mode and depth from the document on every call, so changes to the document show
// up only after another call, and values a test has written into those three fields are replaced.
// Without a document they stay as they are.
HostFilterRecord* FakeHost::filterRecord()
{
    HostFilterRecord& rec = record_->record;
    if (document) {
        const bool rgb = document->mode == HOST_MODE_RGB;
        rec.planes = rgb ? 3 : 1;
        rec.imageMode = rgb ? (document->depth == 16 ? 11 : 3) : 1;
        rec.depth = document->depth;
    }
    return &rec;
}

// The record owns this handle, so the previous one is disposed of before the new copy takes its
// place.
void FakeHost::setRecordDescriptor(const Descriptor& d)
{
    HostDescriptorParameters& p = record_->parameters;
    if (p.descriptor != nullptr)
        hDispose(p.descriptor);
    p.descriptor = newFlattened(*this, d);
}

void FakeHost::dropRecordDescriptor()
{
    HostDescriptorParameters& p = record_->parameters;
    if (p.descriptor != nullptr)
        hDispose(p.descriptor);
    p.descriptor = nullptr;
}

// Looks in the table directly and not through find(), so a handle that has been disposed of gives
// an empty answer without recording a fault.
std::optional<Descriptor> FakeHost::recordDescriptor() const
{
    const HostDescriptorParameters& p = record_->parameters;
    auto it = live_.find(p.descriptor);
    if (p.descriptor == nullptr || it == live_.end() || !it->second->flattened)
        return std::nullopt;
    return it->second->descriptor;
}

// nth counts from 1 over the host's whole life, so calls made before this one are included. The
// name must be the text the callback passes to enter(), such as "Handle.New".
void FakeHost::failCall(const std::string& call, int nth, std::int32_t code) { failures_[call].emplace_back(nth, code); }
void FakeHost::failAlways(const std::string& call, std::int32_t code) { alwaysFail_[call] = code; }
void FakeHost::withoutSuite(const std::string& name) { missingSuites_.push_back(name); }

int FakeHost::uses(const std::string& call) const
{
    auto it = uses_.find(call);
    return it == uses_.end() ? 0 : it->second;
}

void FakeHost::setPlayResult(DescriptorEventID event, HostErr result)
{
    playResults_[event] = result;
    // play() asks handlers first, so an old one would hide the new result. The other way round
    // needs no such step: a handler set later wins by itself.
    playHandlers_.erase(event);
}

void FakeHost::setPlayHandler(DescriptorEventID event, PlayHandler handler) { playHandlers_[event] = std::move(handler); }

// The same text always gets the same id. The size already includes the new entry, so the first
// text gets 0x7F000001 and the second 0x7F000002.
DescriptorTypeID FakeHost::typeIDFor(const std::string& text)
{
    auto [it, added] = typeIDs_.emplace(text, 0);
    if (added)
        it->second = 0x7F000000u + static_cast<DescriptorTypeID>(typeIDs_.size());
    return it->second;
}

int FakeHost::notify(DescriptorEventID event)
{
    // Walks a copy, because a callback may add or remove notifiers and so invalidate the list. One
    // that is removed during the round is still called in it.
    const std::vector<Notifier> now = notifiers_;
    int reached = 0;
    for (const Notifier& n : now)
        if (n.event == event || n.event == HOST_EVENT_ALL) {
            n.proc(event, nullptr, 0, n.userData);
            ++reached;
        }
    return reached;
}

// 0 means that each successful acquire has been matched by a release.
int FakeHost::liveSuites() const
{
    int n = 0;
    for (const auto& [name, count] : acquired_)
        n += count;
    return n;
}

// Gives the code to inject, or nothing for a normal call. An injected 0 still counts as injected:
// a callback using FAKE_ENTER then answers success without having done anything.
std::optional<std::int32_t> FakeHost::enter(const char* call)
{
    // Only noted for the test to look at; the call goes on as usual.
    if (std::this_thread::get_id() != thread_)
        offThread_.push_back(call);
    const std::string_view name(call);
    auto use = uses_.find(name);
    if (use == uses_.end())
        use = uses_.emplace(std::string(name), 0).first;
    // Counted before the failures are looked up, so the first call is number 1 and failed calls
    // count as well.
    const int n = ++use->second;
    if (alwaysFail_.empty() && failures_.empty())
        return std::nullopt;
    // Takes precedence over failures planned for single calls.
    if (auto it = alwaysFail_.find(name); it != alwaysFail_.end())
        return it->second;
    if (auto it = failures_.find(name); it != failures_.end())
        for (const auto& [nth, code] : it->second)
            if (nth == n)
                return code;
    return std::nullopt;
}

// The handle serves only as a key and is not dereferenced, so a stale or made-up pointer ends in a
// recorded fault instead of a crash. The result is valid until remove() is called for it.
FakeHost::Object* FakeHost::find(const void* handle, int kind, const char* call)
{
    auto it = live_.find(handle);
    if (it == live_.end() || it->second->kind != kind) {
        fault(std::string(call) + ": unknown handle");
        return nullptr;
    }
    return it->second.get();
}

// The handle is the object's own heap address, which does not change as the table grows.
template <class Handle>
Handle FakeHost::add(std::unique_ptr<Object> object)
{
    Object* raw = object.get();
    live_.emplace(raw, std::move(object));
    return reinterpret_cast<Handle>(raw);
}

void FakeHost::remove(const void* handle) { live_.erase(handle); }

// Searches the string ids backwards by value; an event without one is shown by its four
// characters.
std::string FakeHost::eventName(DescriptorEventID event) const
{
    for (const auto& [text, id] : typeIDs_)
        if (id == event)
            return text;
    return fourCC(event);
}

// A handler decides first, then a fixed result, then the lack of a document; only after those does
// the event change the model. Events the model does not know succeed and change nothing. Failed
// plays are recorded and logged as well.
HostErr FakeHost::play(DescriptorEventID event, const Descriptor& d, std::int32_t options, Descriptor& result)
{
    HostErr r = 0;
    if (auto handler = playHandlers_.find(event); handler != playHandlers_.end()) {
        r = handler->second(d, options);
    } else if (auto it = playResults_.find(event); it != playResults_.end()) {
        r = it->second;
    } else if (!document) {
        r = HOST_PARAM_ERR;
    } else {
        Document& doc = *document;
        // Null when there is no current layer, for instance in a document without layers; the
        // branches below check it before use.
        Layer* layer = doc.current < doc.layers.size() ? &doc.layers[doc.current] : nullptr;
        const Value* created = d.find(HOST_KEY_NEW);
        const Value* with = d.find(HOST_KEY_USING);
        // Must stay ahead of the general make branch, which takes every other make event for a new
        // layer and would refuse this one.
        if (event == HOST_EVENT_MAKE && created && created->type == HOST_TYPE_CLASS && created->cls == HOST_CLASS_CHANNEL) {
            if (layer == nullptr || with == nullptr || with->type != HOST_TYPE_ENUMERATED) {
                r = HOST_PARAM_ERR;
            } else {
                layer->mask = true;
                layer->maskHidesAll = with->enumValue == HOST_ENUM_HIDE_ALL;
            }
        } else if (event == HOST_EVENT_MAKE) {
            if (with == nullptr || with->type != HOST_TYPE_OBJECT || with->cls != HOST_CLASS_LAYER) {
                r = HOST_PARAM_ERR;
            } else {
                Layer made;
                if (const Value* name = with->object->find(HOST_KEY_NAME); name && name->type == HOST_TYPE_TEXT)
                    made.name = name->text;
                // The new layer goes right after the current one, or at the end when there is
                // none, and becomes current: with three layers and current 1 it lands at index 2.
                const std::size_t at = layer ? doc.current + 1 : doc.layers.size();
                // The insertion may move the layers, so the pointer layer must not be used after
                // this line.
                doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at), made);
                doc.current = at;
            }
        } else if (event == HOST_EVENT_MERGE_VISIBLE) {
            if (layer == nullptr)
                r = HOST_PARAM_ERR;
            else
                layer->merged = true;
        } else if (event == HOST_EVENT_DELETE) {
            // The last remaining layer cannot be deleted.
            if (layer == nullptr || doc.layers.size() < 2) {
                r = HOST_PARAM_ERR;
            } else {
                doc.layers.erase(doc.layers.begin() + std::ptrdiff_t(doc.current));
                // The layer before the deleted one becomes current: deleting index 2 selects 1.
                // Deleting index 0 keeps 0, which is now the layer that followed.
                doc.current = doc.current == 0 ? 0 : doc.current - 1;
            }
        } else if (typeIDs_.count("newPlacedLayer") && event == typeIDs_["newPlacedLayer"]) {
            // Reached only if typeIDFor has given the string an id. The count test in the
            // condition keeps the index operator from adding an entry with id 0, which would also
            // shift the ids given out later.
            if (layer == nullptr)
                r = HOST_PARAM_ERR;
            else
                layer->smartObject = true;
        }
    }
    played_.push_back({event, d, options, r});
    addLog("Play " + eventName(event) + " dialog=" + std::to_string(options) + " " + describe(d) + " -> " +
           std::to_string(r));
    // Whatever the event, the answer is empty, so a successful cPlay hands its caller an empty
    // descriptor.
    result = Descriptor{};
    return r;
}

// Answers only a reference with a single enumerated part that names the target; anything else
// gives no value, which cGet turns into HOST_PARAM_ERR. A document answers with depth and mode, a
// layer with its name, and a layer request without a current layer fails too.
std::optional<Descriptor> FakeHost::get(const Reference& ref)
{
    std::optional<Descriptor> answer;
    if (document && ref.parts.size() == 1 && ref.parts[0].enumerated && ref.parts[0].enumValue == HOST_ENUM_TARGET) {
        const ReferencePart& p = ref.parts[0];
        if (p.cls == HOST_CLASS_DOCUMENT) {
            answer = Descriptor{};
            answer->put(HOST_KEY_DEPTH, Value::ofInteger(document->depth));
            answer->put(HOST_KEY_MODE, Value::ofEnumerated(HOST_KEY_MODE, document->mode));
        } else if (p.cls == HOST_CLASS_LAYER && document->current < document->layers.size()) {
            answer = Descriptor{};
            answer->put(HOST_KEY_NAME, Value::ofText(document->layers[document->current].name));
        }
    }
    // Failed requests are logged as well, ending in "error".
    addLog("Get " + describe(ref) + " -> " + (answer ? describe(*answer) : std::string("error")));
    return answer;
}

} // namespace hm::fake
