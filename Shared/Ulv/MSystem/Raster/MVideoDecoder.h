// The video-player layer under the video textures: this project's own narrow interface
// in the model of the video library the textures were written for, so their playing,
// seeking, pausing and sound laws stay as they are.
//
// - A player (IVideoPlayer) opens video files into decoders. Before each open the
//   caller names the file-reading provider (SetIO) and the sound track to play
//   (SetSoundTrack); the sound back end hands its output device to the player once
//   (SetSoundSystem).
// - A decoder (IVideoDecoder) is one open video. Frames count from 1. Wait answers 0
//   when the next frame is due; DoFrame decodes the current frame; NextFrame moves on
//   (after the last frame to frame 1); CopyToBuffer writes the decoded frame into
//   caller memory in one of the VIDEOCOPY_* formats.
// - The decoder reads its file only through an IVideoFileIO (MVideoFileIO.h is the
//   provider over CCFile): a header read, frame reads, and idle reads that fill the
//   provider's ring buffer ahead of the frame reads.
// - Time is read from an IVideoClock in milliseconds, so tests run on a clock of their
//   own.
//
// The headless player (MVideoDecoder_Headless.h) is the default and what CI runs.
#ifndef MVIDEODECODER_H
#define MVIDEODECODER_H

#include "Mrtc.h"
#include "MRTC_Str.h"

#include <atomic>
#include <functional>

// ---------------------------------------------------------------------------------
// Millisecond timer.
// ---------------------------------------------------------------------------------
class IVideoClock
{
public:
	virtual ~IVideoClock() {}
	// Milliseconds since an arbitrary start; wraps as a 32-bit count.
	virtual uint32 Video_Milliseconds() = 0;
	// Gives the processor away for a moment (a wait loop calls it between readings).
	virtual void Video_Yield() = 0;

	// The process clock (MRTC_GetTime) and the thread scheduler.
	static IVideoClock* GetSystem();
};

// ---------------------------------------------------------------------------------
// The file-reading provider of one open video. The counters and hooks are the record
// both sides share: the decoder sets the hooks and reads the counters, the provider
// keeps them.
// ---------------------------------------------------------------------------------
// An offset meaning "no seek: go on where the last read ended".
constexpr uint32 VIDEOIO_NOSEEK = 0xFFFFFFFFu;
// Open flags a provider refuses (a memory-mapped open the engine's files cannot give).
constexpr uint32 VIDEOIO_OPEN_UNSUPPORTED = 0x800000;
// Idle reads move this many bytes at a time.
constexpr uint32 VIDEOIO_PIECE = 4096;

class IVideoFileIO : public CReferenceCount
{
public:
	// Shared record. m_ReadError is set by the provider after a short read; while it is
	// set, frame and idle reads do nothing.
	std::atomic<int32> m_ReadError{0};
	std::atomic<int32> m_bReading{0};   // 1 during an idle read
	std::atomic<int32> m_bBackground{0}; // set by the decoder while its background reader runs
	uint32 m_BytesRead = 0;       // every byte read from the file
	uint32 m_TotalTime = 0;       // ms spent in file reads
	uint32 m_ForegroundTime = 0;  // ms spent inside frame reads
	uint32 m_IdleTime = 0;        // ms of idle reads outside the background reader
	uint32 m_BackgroundIdleTime = 0; // ms of idle reads of the background reader
	uint32 m_BufferSize = 0;      // ring size (a multiple of VIDEOIO_PIECE)
	uint32 m_BufferHighWater = 0; // most bytes buffered at once
	std::atomic<uint32> m_FillTarget{0}; // bytes the ring should hold now (set by both readers)
	// Hooks (any may be empty): lock, try-lock (true on success), unlock (its result is
	// returned by SetInfo and Close), and the call made when an idle read cannot lock.
	std::function<void()> m_Lock;
	std::function<bool()> m_TryLock;
	std::function<int32()> m_Unlock;
	std::function<void()> m_FailedIdle;

	// Opens the file; 1 on success, 0 on failure (recorded, not thrown).
	virtual int32 Open(const char* _pFileName, uint32 _OpenFlags) = 0;
	// Reads _Size bytes at _Offset (VIDEOIO_NOSEEK: where the last read ended) into
	// _pDest (room for _Size bytes); the bytes read.
	virtual uint32 ReadHeader(uint32 _Offset, void* _pDest, uint32 _Size) = 0;
	// The same for frame data, served from the ring where it holds the bytes.
	virtual uint32 ReadFrame(uint32 _iFrame, uint32 _Offset, void* _pDest, uint32 _Size) = 0;
	// The ring size the provider wants for a proposed size.
	virtual uint32 GetBufferSize(uint32 _Requested) = 0;
	// Hands the provider its ring (caller memory of _Size bytes that outlives the
	// provider's use), the file size and a throttle rate (0: none).
	virtual int32 SetInfo(void* _pBuffer, uint32 _Size, uint32 _FileSize, uint32 _SimulatedRate) = 0;
	// Reads one piece ahead into the ring; the bytes read, 0 when nothing was read, -1
	// when the lock could not be taken.
	virtual int32 Idle() = 0;
	virtual int32 Close() = 0;
};

typedef TPtr<IVideoFileIO> spIVideoFileIO;
// Makes a provider that reads time from _pClock (not owned, outlives the provider).
typedef spIVideoFileIO (*PFN_VIDEOIO_CREATE)(IVideoClock* _pClock);

// ---------------------------------------------------------------------------------
// Copy formats of CopyToBuffer (the pixel layouts of the target memory).
// ---------------------------------------------------------------------------------
enum : uint32
{
	VIDEOCOPY_RGB24 = 1,    // 3 bytes: b, g, r ("RGB-24")
	VIDEOCOPY_BGR24 = 2,    // 3 bytes: r, g, b ("BGR-24")
	VIDEOCOPY_RGBA32 = 5,   // word 0xAARRGGBB ("RGBA-32")
	VIDEOCOPY_ABGR32 = 6,   // word 0xAABBGGRR ("ABGR-32")
	VIDEOCOPY_RGB565 = 10,  // 16 bits: 15-11 r, 10-5 g, 4-0 b
	VIDEOCOPY_FORMATMASK = 0xFF,
	VIDEOCOPY_ALL = 0x80000000u, // copy every pixel, not only what changed
};

// ---------------------------------------------------------------------------------
// One open video.
// ---------------------------------------------------------------------------------
class IVideoDecoder : public CReferenceCount
{
public:
	virtual uint32 GetFrameCount() = 0;
	// Frames per second.
	virtual uint32 GetFrameRate() = 0;
	// The current frame, 1 .. frame count.
	virtual uint32 GetCurrentFrame() = 0;
	virtual bool IsPaused() = 0;
	virtual uint32 GetWidth() = 0;
	virtual uint32 GetHeight() = 0;

	// Makes _iFrame (clamped to 1 .. frame count) current and due at once.
	virtual void Goto(uint32 _iFrame) = 0;
	virtual void Pause(bool _bPause) = 0;
	// 0 when the next frame is due, non-zero while it is not (always while paused).
	virtual int32 Wait() = 0;
	// Decodes the current frame. Damaged data raises CCException.
	virtual void DoFrame() = 0;
	// Moves to the next frame (from the last to frame 1).
	virtual void NextFrame() = 0;
	// Writes the decoded frame into _pDest at (_x, _y): _Pitch bytes per row, at most
	// _Height rows, pixels in the format of _Flags & VIDEOCOPY_FORMATMASK; a frame row
	// longer than the pitch allows is cut. An unknown format raises CCException.
	virtual void CopyToBuffer(void* _pDest, uint32 _Pitch, uint32 _Height, uint32 _x, uint32 _y, uint32 _Flags) = 0;
	// Volume of a sound track: 0 (silent) to 32768 (full).
	virtual void SetVolume(uint32 _iTrack, int32 _Volume) = 0;
	virtual void SetSoundOnOff(bool _bOn) = 0;
	// Lets the decoder do background work now (read ahead).
	virtual void Service() = 0;
	// Closes the file; the decoder answers its last state afterwards.
	virtual void Close() = 0;
};

typedef TPtr<IVideoDecoder> spIVideoDecoder;

// ---------------------------------------------------------------------------------
// The player. One is current per process (the video library is one per process).
// ---------------------------------------------------------------------------------
class IVideoPlayer
{
public:
	virtual ~IVideoPlayer() {}
	// The sound output the decoders play through (the player keeps a reference; null
	// drops it).
	virtual void SetSoundSystem(TPtr<CReferenceCount> _spDevice) = 0;
	virtual TPtr<CReferenceCount> GetSoundSystem() = 0;
	// The sound track the next open plays: _nTracks tracks starting at _iTrack.
	virtual void SetSoundTrack(uint32 _nTracks, uint32 _iTrack) = 0;
	// The provider of the next open.
	virtual void SetIO(PFN_VIDEOIO_CREATE _pfnCreate) = 0;
	// Opens a video; null when its file cannot be opened. A file that is not a video of
	// the player's kind, or is damaged, raises CCException naming it.
	virtual spIVideoDecoder Open(const char* _pFileName, uint32 _OpenFlags) = 0;

	// The current player: the one given to SetCurrent, else the headless default.
	static IVideoPlayer* GetCurrent();
	// Makes _pPlayer (not owned; null: the default) current; returns the one before.
	static IVideoPlayer* SetCurrent(IVideoPlayer* _pPlayer);
};

#endif
