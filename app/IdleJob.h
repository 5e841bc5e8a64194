#pragma once
// Work a page leaves to the GUI thread's pass outside the UI mutex, such as a response plot
// that takes many milliseconds on the board: the panel's receive thread and the host link,
// which take that mutex for every frame, never wait for it. What the work reads from the page
// crosses threads as atomics; what it makes stays on the GUI thread until the page's next paint
// takes it.
class IdleJob {
 public:
  virtual ~IdleJob() = default;
  virtual void RunIdle() = 0;
};
