#pragma once
// The stylet library's rows as the editor fills them: the model cleared, then one row
// per stylet the engine offers, in the engine's order, each a one-stylet recipe with
// the stylet's knob groups, shown and current.  GUI thread (the model's).

namespace hm {

class Engine;
class ThumbnailModel;

void fillStyletLibrary(ThumbnailModel& model, Engine& engine);

} // namespace hm
