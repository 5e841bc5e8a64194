#pragma once
// Stereo DC blocker: a one-pole high-pass at 5 Hz, y[n] = x[n] - x[n-1] + R y[n-1]. A
// waveshaper bends an asymmetric wave (a pulse, a sine folded off centre) into a steady
// offset that the amplifiers would turn into a thump at every attack and release.
#include <cmath>
#include <cstdint>

#include "platform/Simd4.h"

class DcBlocker {
 public:
  static constexpr float kCornerHz = 5.0f;

  // Any positive rate; the state is kept.
  void SetSampleRate(float rate) {
    if (!(rate > 0.0f)) return;
    pole_ = static_cast<float>(std::exp(-2.0 * M_PI * kCornerHz / static_cast<double>(rate)));
  }
  float Pole() const { return pole_; }

  void Reset() { xLeft_ = yLeft_ = xRight_ = yRight_ = 0.0f; }

  // In place over count samples of each channel.
  void Process(float* left, float* right, int32_t count) {
    const float r = pole_;
    // Four samples at a time: the differences, then the recursion as a two-step prefix scan
    // (each lane adds R times the lane before it, then R^2 times the lane two before), then
    // the previous group's last output carried in by R^(k+1).
    const v4::f4 zero = v4::Set1(0.0f);
    const v4::f4 r1 = v4::Set1(r);
    const v4::f4 r2 = v4::Set1(r * r);
    const v4::f4 carry = v4::Set(r, r * r, r * r * r, r * r * r * r);
    v4::f4 xl = v4::Set1(xLeft_), yl = v4::Set1(yLeft_), xr = v4::Set1(xRight_), yr = v4::Set1(yRight_);
    const int32_t whole = count > 0 ? count - count % 4 : 0;
    int32_t i = 0;
    for (; i < whole; i += 4) {
      const v4::f4 inl = v4::Load(left + i);
      const v4::f4 inr = v4::Load(right + i);
      v4::f4 dl = v4::Sub(inl, ShiftIn<3>(xl, inl));
      v4::f4 dr = v4::Sub(inr, ShiftIn<3>(xr, inr));
      dl = v4::MulAdd(dl, r1, ShiftIn<3>(zero, dl));
      dr = v4::MulAdd(dr, r1, ShiftIn<3>(zero, dr));
      dl = v4::MulAdd(dl, r2, ShiftIn<2>(zero, dl));
      dr = v4::MulAdd(dr, r2, ShiftIn<2>(zero, dr));
      yl = v4::MulAdd(dl, carry, BroadcastLast(yl));
      yr = v4::MulAdd(dr, carry, BroadcastLast(yr));
      v4::Store(left + i, yl);
      v4::Store(right + i, yr);
      xl = inl;
      xr = inr;
    }
    alignas(16) float lanes[4];
    v4::Store(lanes, xl);
    float xL = lanes[3];
    v4::Store(lanes, yl);
    float yL = lanes[3];
    v4::Store(lanes, xr);
    float xR = lanes[3];
    v4::Store(lanes, yr);
    float yR = lanes[3];
    for (; i < count; ++i) {
      yL = left[i] - xL + r * yL;
      xL = left[i];
      left[i] = yL;
      yR = right[i] - xR + r * yR;
      xR = right[i];
      right[i] = yR;
    }
    xLeft_ = xL;
    yLeft_ = yL;
    xRight_ = xR;
    yRight_ = yR;
    // An input at the edge of the float range (a shaper driven far past its page range)
    // can overflow the difference; the recursion would then carry infinity or NaN for
    // good. The voice starts again from rest and this block's undefined samples go silent.
    if (!(std::fabs(yL) <= 3.4e38f && std::fabs(yR) <= 3.4e38f && std::fabs(xL) <= 3.4e38f &&
          std::fabs(xR) <= 3.4e38f)) {
      Reset();
      for (i = 0; i < count; ++i) {
        if (!std::isfinite(left[i])) left[i] = 0.0f;
        if (!std::isfinite(right[i])) right[i] = 0.0f;
      }
    }
  }

 private:
  // Lanes N..3 of a followed by lanes 0..N-1 of b: ShiftIn<3>(a, b) is {a3, b0, b1, b2}.
  template <int N>
  static v4::f4 ShiftIn(v4::f4 a, v4::f4 b) {
    return v4::FromBits(v4::AsInt(v4::ExtractU<N>(v4::AsUint(v4::Bits(a)), v4::AsUint(v4::Bits(b)))));
  }
  static v4::f4 BroadcastLast(v4::f4 a) { return v4::FromBits(v4::AsInt(v4::BroadcastLastU(v4::AsUint(v4::Bits(a))))); }

  float pole_ = 0.99934572f;  // 48 kHz
  float xLeft_ = 0.0f, yLeft_ = 0.0f, xRight_ = 0.0f, yRight_ = 0.0f;
};
