#pragma once

namespace velorin {

// A hand-over of data to or from another thread through Qt's thread pool or futures, told to
// ThreadSanitizer, which cannot see the locking of a Qt built without it; nothing otherwise.
void handOverToThread();
void takeOverFromThread();

} // namespace velorin
