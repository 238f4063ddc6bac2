// The board's cached pictures: a picture the host numbers arrives once by an automatic Zmodem
// download of an archive that UNZIP.BAT unpacks into the board directory as n.BMP, and is drawn
// from there at the top left of the terminal, over the text, until it is dropped or replaced.
#pragma once

#include <cstdint>
#include <optional>

#include "hostext/bmp_loader.h"
#include "hostext/stamp_table.h"

namespace hostext {

// The picture the host always sends anew, whatever the stamps say.
inline constexpr int16_t alwaysFetchedPicture = 499;

// The picture shown over the text; a fresh object shows none. The terminal screen paints the
// shown picture through this object, so it stays where it is while a picture is shown.
class PictureCache {
  public:
    PictureCache() = default;
    // The screen is left without a painter that points here.
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // Decides on picture n with the host's stamp: answers two bytes 5 and shows the cached copy
    // when it is current, otherwise answers two bytes 4 and asks for the automatic download.
    void check(int16_t item, int32_t stamp, StampTable& stamps);
    // Shows n.BMP of the board directory when it exists and reads as a picture.
    void show(int16_t item);
    // Forgets the picture; the window shows it until its next repaint.
    void drop() { shown_.reset(); }
    const Picture* shown() const { return shown_ ? &*shown_ : nullptr; }

  private:
    void paint() const;

    std::optional<Picture> shown_;
    bool paintsScreen_ = false;  // the screen's picture painter is this object's
};

}  // namespace hostext
