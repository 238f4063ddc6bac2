// The host aids behind the interpreter's actions: the mail reader, the host menus, the file
// list and the start dialog, and the screen and picture cache.
#include "hostext/host_aids.h"

#include "hostext/file_list.h"
#include "hostext/host_actions.h"
#include "hostext/host_menus.h"
#include "hostext/mail_reader.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "hostext/stamp_table.h"
#include "session/shutdown_steps.h"

void checkCachedItem(char kind, int16_t itemNumber, int32_t stamp) {
    ensureStampFile();
    if (kind == 'G') {
        checkCachedPicture(itemNumber, stamp);
    } else {
        checkCachedScreen(itemNumber, stamp);
    }
}

void resetHostAids() {
    resetMailReader();
    resetHostMenus();
    resetFileList();
    resetStampTable();
    resetScreenCache();
    resetPictureCache();
}

void saveBoardStampTable() {
    saveStampTable();
}
