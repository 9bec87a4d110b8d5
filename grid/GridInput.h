#pragma once
// What a record grid's input handling keeps between events.

struct TwwGridInputState {
  // Wheel rotation not yet a whole notch.
  int wheelRemainder = 0;
};
