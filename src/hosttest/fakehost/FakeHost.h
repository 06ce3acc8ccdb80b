#pragma once
// A host of our own, in memory, for tests and for hmhost: the basic suite, the scripting
// suites, the string, UI-hooks and buffer suites, handle and property procedures and a
// filter record whose descriptor procedures read and write the call's descriptor.
//
// - A put copies its value; every handle the host hands out is live until freed, and
//   liveHandles() counts them.  A call on a handle the host did not make, or one already
//   freed, does nothing, returns HOST_BAD_HANDLE and is recorded in faults().
// - Any call can be made to fail with a code on its Nth use (failCall), or on every use
//   (failAlways); a failing call changes nothing.  Calls are named "<Suite>.<Function>":
//   "Basic.AcquireSuite", "ActionDescriptor.PutString", "ActionList.GetObject",
//   "ActionReference.PutEnumerated", "ActionControl.Play", "ZString.MakeFromCString",
//   "UIHooks.MainWindow", "Buffer.New", "Handle.New", "Property.GetProperty",
//   "ReadDescriptor.GetObject", "WriteDescriptor.PutString", ...
//   A read token's refused GetKey or GetObject ends its keys, and its
//   CloseReadDescriptor answers that error, as a host reports an error while reading.
//   A refused CloseReadDescriptor or CloseWriteDescriptor still ends its token (the
//   refused write gives no descriptor), as a host's close does.
// - Calls from any thread but the one that made the host are recorded in offThreadCalls().
// - A tiny document (layers with name, smart-object flag and mask; depth and mode)
//   answers Get on the current document and changes under the launch's events:
//   "Mk  " of a layer or of a mask channel, "MrgV", "Dlt " of the current layer and the
//   event named "newPlacedLayer" (smart object).  Every other event, the filter's "orvN"
//   among them, only answers its scripted result (setPlayResult; 0 by default), unless
//   a handler plays it (setPlayHandler: hmhost runs the real filter so).
// - log() holds one line per Play, Get and SuspendHistory; played() the descriptors played.
//
// One host at a time per process (the C procedures find it through a static pointer);
// it is made, used and destroyed on one thread.

#include "hosttest/fakehost/FakeDescriptor.h"
#include "plugin/hostapi/HostActionSuites.h"
#include "plugin/hostapi/HostBasicSuite.h"
#include "plugin/hostapi/HostFilterRecord.h"
#include "plugin/hostapi/HostUtilitySuites.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hm::fake {

struct Layer {
    std::string name;
    bool smartObject = false;
    bool merged = false;   // received a merged copy of the visible layers
    bool mask = false;
    bool maskHidesAll = false;
    bool filtered = false; // a filter call over it answered 0
};

struct Document {
    std::vector<Layer> layers{Layer{"Background"}};
    std::size_t current = 0; // index into layers
    std::int32_t depth = 8;
    DescriptorEnumID mode = HOST_FOURCC('R', 'G', 'B', 'C');
    std::string title = "Untitled-1";
};

struct Played {
    DescriptorEventID event = 0;
    Descriptor descriptor;
    std::int32_t options = 0;
    HostErr result = 0;
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The suite tables (valid while the host lives).
    SPBasicSuite* basic();
    const ActionDescriptorProcs* descriptorProcs() const;
    const ActionListProcs* listProcs() const;
    const ActionReferenceProcs* referenceProcs() const;
    const ActionControlProcs* controlProcs() const;
    HostHandleProcs* handleProcs();

    // A filter record over this host: basic suite, handle, property and descriptor
    // procedures, a big-document block and a document description; imageMode, planes,
    // depth and size follow the document.  Tests may change or null any field.
    HostFilterRecord* filterRecord();
    // The record's descriptor becomes a flattened copy of d (the old one is disposed of).
    void setRecordDescriptor(const Descriptor& d);
    // The record holds no descriptor (the one it held is disposed of).
    void dropRecordDescriptor();
    // The descriptor the record's handle holds, if any.
    std::optional<Descriptor> recordDescriptor() const;

    // Failure injection: the nth use (from 1) of call answers code; failAlways every use.
    void failCall(const std::string& call, int nth, std::int32_t code);
    void failAlways(const std::string& call, std::int32_t code);
    // The suite is not there: AcquireSuite answers HOST_SUITE_NOT_FOUND.
    void withoutSuite(const std::string& name);
    // How often call was made so far.
    int uses(const std::string& call) const;

    // The scripted result of playing event; the document does not change for it.
    void setPlayResult(DescriptorEventID event, HostErr result);
    // Playing event runs handler (with the played descriptor and the play options) and
    // answers its result; it comes before any scripted result.
    using PlayHandler = std::function<HostErr(const Descriptor& descriptor, std::int32_t options)>;
    void setPlayHandler(DescriptorEventID event, PlayHandler handler);
    // The id StringIDToTypeID gives text (a new one is assigned on first use).
    DescriptorTypeID typeIDFor(const std::string& text);

    std::optional<Document> document = Document{};

    // Calls every notifier registered for event (or for HOST_EVENT_ALL); returns how many.
    int notify(DescriptorEventID event);
    struct Notifier {
        SPPluginRef self;
        DescriptorEventID event;
        HostNotifyProc proc;
        void* userData;
    };
    const std::vector<Notifier>& notifiers() const { return notifiers_; }

    // Handles made and not yet freed (descriptors, lists, references, memory handles,
    // strings, open read and write tokens), suites acquired and not released, buffer
    // blocks not disposed of.
    std::size_t liveHandles() const { return live_.size(); }
    // What a plug-in left behind: the live handles but the record's own descriptor, which
    // the host keeps for the step.
    std::size_t leakedHandles() const { return live_.size() - (recordDescriptor() ? 1 : 0); }
    int liveSuites() const;
    std::size_t liveBuffers() const { return buffers_.size(); }
    // The buffer suite refuses a block that would take its live bytes past this.
    std::optional<std::uint64_t> bufferLimit;
    std::uint64_t bufferBytes_ = 0;

    const std::vector<std::string>& log() const { return log_; }
    const std::vector<Played>& played() const { return played_; }
    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<std::string>& offThreadCalls() const { return offThread_; }
    HostWindow mainWindow() { return &mainWindow_; }

    // The host behind the C procedures.
    static FakeHost& current();

    // Used by the C procedures.
    struct Object;
    std::optional<std::int32_t> enter(const char* call);
    Object* find(const void* handle, int kind, const char* call);
    template <class Handle>
    Handle add(std::unique_ptr<Object> object);
    void remove(const void* handle);
    void fault(const std::string& what) { faults_.push_back(what); }
    void addLog(std::string line) { log_.push_back(std::move(line)); }
    HostErr play(DescriptorEventID event, const Descriptor& d, std::int32_t options, Descriptor& result);
    std::optional<Descriptor> get(const Reference& r);
    std::string eventName(DescriptorEventID event) const;

    std::map<std::string, int> acquired_;
    std::map<char*, std::uint32_t> buffers_;
    std::vector<Notifier> notifiers_;
    std::map<std::string, DescriptorTypeID> typeIDs_;

private:
    std::unordered_map<const void*, std::unique_ptr<Object>> live_;
    // Looked up by the call's C string on every call, without making a string.
    std::map<std::string, int, std::less<>> uses_;
    std::map<std::string, std::vector<std::pair<int, std::int32_t>>, std::less<>> failures_;
    std::map<std::string, std::int32_t, std::less<>> alwaysFail_;
    std::vector<std::string> missingSuites_;
    std::map<DescriptorEventID, HostErr> playResults_;
    std::map<DescriptorEventID, PlayHandler> playHandlers_;
    std::vector<std::string> log_;
    std::vector<Played> played_;
    std::vector<std::string> faults_;
    std::vector<std::string> offThread_;
    std::thread::id thread_;
    int mainWindow_ = 0;

    struct Record;
    std::unique_ptr<Record> record_;

    friend HostSPErr fakeAcquireSuite(const char*, std::int32_t, const void**);
};

} // namespace hm::fake
