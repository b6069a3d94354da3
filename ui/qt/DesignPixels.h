#pragma once
// The main and report windows were laid out at 120 pixels per inch; Qt works in
// device-independent pixels of 96 per inch and scales those to the screen itself.

namespace klx {

constexpr int FromDesign120(int designPixels) {
    return designPixels * 96 / 120;
}

} // namespace klx
