// What a slot asks of its open generic editor: refresh one parameter's row, and idle time.
// showValue may be called on the MIDI thread as well as the user-interface thread.
#pragma once

class ParameterView {
  public:
    virtual ~ParameterView() = default;
    virtual void showValue(int index, float value) = 0;
    virtual void idle() = 0;
};
