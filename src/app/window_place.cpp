/*
 * Computes where a window's client area goes so that its frame stands at the top of the free area,
 * centred across it, with the client shrunk to fit; placed_as_wanted recomputes that rectangle and
 * compares its four edges within a pixel tolerance.
 */
#include "window_place.h"

#include <algorithm>
#include <cstdlib>

namespace tessaro {

QRect client_placement(const QRect& available, const QMargins& frame, const QSize& designed) {
    const int frame_w = frame.left() + frame.right();
    const int frame_h = frame.top() + frame.bottom();
    // Room never drops below 1 pixel, even when the frame is wider or taller than the free area.
    const QSize room(std::max(1, available.width() - frame_w), std::max(1, available.height() - frame_h));
    const QSize client = designed.boundedTo(room);
    // For example, with 1000 free, a 5+5 frame and an 800 client, left is x + (1000-800-10)/2 =
    // x+95; the clamp at 0 keeps the frame from starting left of the area.
    const int left = available.x() + std::max(0, (available.width() - client.width() - frame_w) / 2);
    return QRect(QPoint(left + frame.left(), available.y() + frame.top()), client);
}

bool placed_as_wanted(const QRect& client, const QRect& available, const QMargins& frame, const QSize& designed,
                      int slack) {
    const QRect wanted = client_placement(available, frame, designed);
    const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
    return near(client.left(), wanted.left()) && near(client.top(), wanted.top()) &&
           near(client.right(), wanted.right()) && near(client.bottom(), wanted.bottom());
}

} // namespace tessaro
