// Reads arbitrary bytes as a video of the headless player's format, held as a file of
// the RAM volume: through the player directly, and as a video texture built a few
// frames on a clock that moves only here. Damage must end in a CCException (the
// texture records it as corrupt data); nothing may crash or read outside its memory.
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MVideoDecoder_Headless.h"

#include "FuzzTextureContext.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include <vector>

namespace
{
class CFuzzClock final : public IVideoClock
{
public:
	uint32 m_Now = 0;
	uint32 Video_Milliseconds() override { return m_Now; }
	void Video_Yield() override { m_Now++; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	Fuzz_EnsureTextureContext();
	static CFuzzClock s_Clock;
	static CVideoPlayer_Headless s_Player(&s_Clock);
	IVideoPlayer::SetCurrent(&s_Player);

	const char* pName = "RAM:fuzz_video.bik";
	Fuzz_WriteFile(pName, _pData, _Size);
	try
	{
		spIVideoDecoder spVideo = s_Player.Open(pName, 0);
		if (spVideo)
		{
			std::vector<uint8> lTarget(size_t(64) * 64 * 4);
			for (int i = 0; i < 3; i++)
			{
				spVideo->DoFrame();
				spVideo->CopyToBuffer(lTarget.data(), 64 * 4, 64, 0, 0, VIDEOCOPY_RGBA32 | VIDEOCOPY_ALL);
				spVideo->NextFrame();
			}
		}
	}
	catch (CCException&)
	{
	}
	try
	{
		spCTextureContainer_Video_Bink spTC = new CTextureContainer_Video_Bink;
		spTC->AddVideo(pName);
		spCImage spTarget = new CImage;
		spTarget->Create(16, 16, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		CImage* lpTargets[1] = {spTarget};
		for (int i = 0; i < 4; i++)
		{
			spTC->BuildInto(0, lpTargets, 1, i & 1, 0);
			s_Clock.m_Now += 250;
		}
		spTC->GetWidth(0);
	}
	catch (CCException&)
	{
	}
	CDiskUtil::RemoveCorrupt(3);
	CDiskUtil::DelFile(pName);
	IVideoPlayer::SetCurrent(nullptr);
	return 0;
}
