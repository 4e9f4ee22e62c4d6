// Stand-in until the real head scene lands: starts the tune and lasts until row 64.
#include "head/head.h"
#include "music/music.h"
#include "platform/pc.h"

void RunHeadScene() {
    musicOn.store(1);
    while (musicRow.load() != 64) WaitRetrace();
}
