// The headless video player: plays this project's own small video format, so every
// road of the video textures runs in CI without a video library.
//
// File layout (little-endian), "ZDK video" version 1:
//   0  "ZVID"
//   4  uint32 version (1)
//   8  uint32 width (1 .. 2048)
//  12  uint32 height (1 .. 2048)
//  16  uint32 frame count (1 .. 65535)
//  20  uint32 frames per second (1 .. 1000)
//  24  uint32 sound tracks (0 .. 16)
//  28  uint32 file size: 32 + frame count x width x height x 4
//  32  the frames, one after another: width x height RGBA-32 words (bytes b, g, r, a),
//      top row first.
// Every field is checked before it is used; a file that breaks the layout, or whose
// frames are cut short, raises CCException naming the file and the fault.
//
// Time comes from the player's IVideoClock: frame k + 1 is due 1000 / rate ms after
// frame k was shown. Sound tracks play nothing; the calls made on them are recorded.
#ifndef MVIDEODECODER_HEADLESS_H
#define MVIDEODECODER_HEADLESS_H

#include "Raster/MVideoDecoder.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

constexpr uint32 VIDEOHEADLESS_HEADERSIZE = 32;
constexpr uint32 VIDEOHEADLESS_MAXSIZE = 2048;
constexpr uint32 VIDEOHEADLESS_MAXFRAMES = 65535;
constexpr uint32 VIDEOHEADLESS_MAXRATE = 1000;
constexpr uint32 VIDEOHEADLESS_MAXTRACKS = 16;

class CVideoPlayer_Headless;

class CVideoDecoder_Headless : public IVideoDecoder
{
	friend class CVideoPlayer_Headless;

protected:
	CVideoPlayer_Headless* m_pPlayer; // not owned; outlives the decoder
	int m_Number;                     // order of opening in the player, from 1
	CStr m_FileName;
	spIVideoFileIO m_spIO;
	std::mutex m_IOLock;              // the provider's hooks
	std::vector<uint8> m_lRing;       // the provider's ring buffer
	std::vector<uint8> m_lFrame;      // the decoded frame (RGBA-32)
	uint32 m_Width = 0, m_Height = 0, m_nFrames = 0, m_Rate = 0, m_nTracks = 0, m_FileSize = 0;
	uint32 m_iFrame = 1;
	uint32 m_NextDue = 0;
	bool m_bPaused = false;
	bool m_bSoundOn = true;
	bool m_bOpen = false;

	CVideoDecoder_Headless(CVideoPlayer_Headless* _pPlayer, int _Number, const char* _pFileName, spIVideoFileIO _spIO);
	// Reads and checks the header, sets up the ring. Raises CCException on damage.
	void ReadHeader();
	uint32 FrameBytes() const { return m_Width * m_Height * 4; }
	void Record(const CStr& _Call);
	// Reads ahead into the ring while the provider takes pieces.
	void ReadAhead();
	uint32 Now();

public:
	~CVideoDecoder_Headless();

	uint32 GetFrameCount() override { return m_nFrames; }
	uint32 GetFrameRate() override { return m_Rate; }
	uint32 GetCurrentFrame() override { return m_iFrame; }
	bool IsPaused() override { return m_bPaused; }
	uint32 GetWidth() override { return m_Width; }
	uint32 GetHeight() override { return m_Height; }
	void Goto(uint32 _iFrame) override;
	void Pause(bool _bPause) override;
	int32 Wait() override;
	void DoFrame() override;
	void NextFrame() override;
	void CopyToBuffer(void* _pDest, uint32 _Pitch, uint32 _Height, uint32 _x, uint32 _y, uint32 _Flags) override;
	void SetVolume(uint32 _iTrack, int32 _Volume) override;
	void SetSoundOnOff(bool _bOn) override;
	void Service() override;
	void Close() override;

	uint32 GetSoundTracks() const { return m_nTracks; }
	bool IsOpen() const { return m_bOpen; }
	IVideoFileIO* GetIO() const { return m_spIO; }
};

class CVideoPlayer_Headless : public IVideoPlayer
{
	friend class CVideoDecoder_Headless;

protected:
	IVideoClock* m_pClock;
	TPtr<CReferenceCount> m_spSoundSystem;
	PFN_VIDEOIO_CREATE m_pfnCreateIO = nullptr;
	uint32 m_nTracks = 1, m_iTrack = 0;
	int m_nOpened = 0;
	std::mutex m_LogLock;

public:
	// Reads time from _pClock (not owned; null: the process clock).
	explicit CVideoPlayer_Headless(IVideoClock* _pClock = nullptr);

	// Calls made on the decoders while m_bRecord is set, one line each: "#1 Open
	// file.zvid", "#1 SetVolume 0 17500", "#1 Pause 1", "#1 Goto 3", "#1 DoFrame 3",
	// "#1 Copy 5 all" (or "changed"), "#1 SoundOff", "#1 Close".
	bool m_bRecord = false;
	std::vector<std::string> m_lLog;

	void SetSoundSystem(TPtr<CReferenceCount> _spDevice) override;
	TPtr<CReferenceCount> GetSoundSystem() override;
	void SetSoundTrack(uint32 _nTracks, uint32 _iTrack) override;
	void SetIO(PFN_VIDEOIO_CREATE _pfnCreate) override;
	// Without SetIO the decoder reads through CVideoFileIO_CCFile.
	spIVideoDecoder Open(const char* _pFileName, uint32 _OpenFlags) override;

	IVideoClock* GetClock() const { return m_pClock; }

	// Writes a video of the layout above: frame f's (from 1) pixel (x, y) is _Pixel(f, x, y), a
	// word 0xAARRGGBB. For tests and samples.
	static std::vector<uint8> MakeFile(uint32 _Width, uint32 _Height, uint32 _nFrames, uint32 _Rate, uint32 _nTracks,
		const std::function<uint32(uint32 _iFrame, uint32 _x, uint32 _y)>& _Pixel);
};

#endif
