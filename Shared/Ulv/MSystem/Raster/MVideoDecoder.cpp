// The video-player layer: the process clock and the current player.
#include "Raster/MVideoDecoder.h"
#include "Raster/MVideoDecoder_Headless.h"

#include "MRTC_System.h"

#include <atomic>
#include <thread>

namespace
{
class CVideoClock_System final : public IVideoClock
{
public:
	// Going through uint64 keeps the wrap well defined: past 4294967295 ms, about 49.7 days, the
	// count restarts at 0.
	uint32 Video_Milliseconds() override { return uint32(uint64(MRTC_GetTime() * 1000.0)); }
	void Video_Yield() override { std::this_thread::yield(); }
};

std::atomic<IVideoPlayer*> g_pCurrentPlayer{nullptr};

IVideoPlayer* DefaultPlayer()
{
	static CVideoPlayer_Headless s_Player;
	return &s_Player;
}
} // namespace

IVideoClock* IVideoClock::GetSystem()
{
	static CVideoClock_System s_Clock;
	return &s_Clock;
}

IVideoPlayer* IVideoPlayer::GetCurrent()
{
	// One load serves both the test and the return, so a concurrent SetCurrent cannot slip in
	// between.
	IVideoPlayer* pPlayer = g_pCurrentPlayer;
	return pPlayer ? pPlayer : DefaultPlayer();
}

IVideoPlayer* IVideoPlayer::SetCurrent(IVideoPlayer* _pPlayer)
{
	// A null old value comes back as the default player, so callers can restore what they get.
	IVideoPlayer* pOld = g_pCurrentPlayer.exchange(_pPlayer);
	return pOld ? pOld : DefaultPlayer();
}
