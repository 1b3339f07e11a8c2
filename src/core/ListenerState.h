#pragma once

namespace bw {

// Where the daytime listener stands.
enum class ListenerState {
    SwitchedOff, // the server was off at start: no listener this run
    Listening,
    NotListening, // listen failed, or stopped
    Opening,      // the port opener was asked and has not answered yet
};

} // namespace bw
