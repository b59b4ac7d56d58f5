// CVideoFileIO_CCFile: the file-reading provider of video decoders over the engine's
// file class, so videos are read from packed archives and the engine's other streams
// as well as from disk, with damaged reads recorded as corrupt data.
//
// A ring buffer given by the decoder (SetInfo) is filled in VIDEOIO_PIECE-byte pieces by
// idle reads, which may come from the decoder's background thread; frame reads serve
// the decoder from the ring and read the file directly when it runs dry. Buffered and
// free byte counts change atomically, so frame reads consume without the lock while
// the background reader fills; the decoder's hooks guard everything else: header
// reads, SetInfo and Close run between lock and unlock, frame reads take the lock only
// to seek or when the ring cannot serve them, idle reads only after a successful
// try-lock. An optional throttle imitates a slow medium.
//
// Read errors: a CCExceptionFile records corrupt data of kind 2, any other CCException
// kind 1; the exception is passed on on the engine's main thread and swallowed on
// others. A short read sets m_ReadError, after which frame and idle reads return 0.
#ifndef MVIDEOFILEIO_H
#define MVIDEOFILEIO_H

#include "Raster/MVideoDecoder.h"

class CCFile;

class CVideoFileIO_CCFile : public IVideoFileIO
{
protected:
	IVideoClock* m_pClock;
	std::atomic<int32> m_Buffered{0}; // ring bytes not yet delivered
	TPtr<CCFile> m_spFile;
	uint32 m_FilePos = 0;     // file offset of the next byte read from the file
	uint32 m_DeliveryPos = 0; // file offset of the next byte a frame read delivers
	uint8* m_pRead = nullptr; // ring position of the next byte to deliver
	std::atomic<int32> m_Free{0}; // ring bytes that may be filled
	uint8* m_pBufferStart = nullptr;
	uint8* m_pBufferEnd = nullptr;
	uint8* m_pWrite = nullptr; // ring position of the next byte to fill
	uint32 m_FileSize = 0;
	uint32 m_SimulatedRate = 0; // 0: no throttle
	int64 m_ThrottleDebt = 0;   // ms the reads are ahead of the simulated rate

	// Every field back to its state before Open (the file is dropped).
	void Reset();
	// Reads _Size bytes from the file at its position; the bytes read (the change of
	// the file's position). Faults are handled as the header comment says; a short
	// read sets m_ReadError.
	uint32 ReadFile(void* _pDest, uint32 _Size);
	// Waits until the reads are no further ahead of the simulated rate.
	void Throttle(uint32 _Bytes, uint32 _StartTime);
	void CallLock()
	{
		if (m_Lock)
			m_Lock();
	}
	int32 CallUnlock() { return m_Unlock ? m_Unlock() : 0; }
	// The fill target for what is left of the file.
	uint32 RemainingTarget() const;

public:
	// Reads time from _pClock (not owned; null: the process clock).
	explicit CVideoFileIO_CCFile(IVideoClock* _pClock = nullptr);
	~CVideoFileIO_CCFile();

	// Refuses VIDEOIO_OPEN_UNSUPPORTED without touching the file system ("We dont
	// support this" through the assertion report). A file that cannot be opened is
	// recorded as corrupt data and gives 0.
	int32 Open(const char* _pFileName, uint32 _OpenFlags) override;
	uint32 ReadHeader(uint32 _Offset, void* _pDest, uint32 _Size) override;
	uint32 ReadFrame(uint32 _iFrame, uint32 _Offset, void* _pDest, uint32 _Size) override;
	// A third of the request rounded up to whole pieces: ((n / 3 + 4095) / 4096) x 4096.
	uint32 GetBufferSize(uint32 _Requested) override;
	// The ring's size is rounded down to whole pieces.
	int32 SetInfo(void* _pBuffer, uint32 _Size, uint32 _FileSize, uint32 _SimulatedRate) override;
	int32 Idle() override;
	int32 Close() override;

	// For tests and tools.
	int32 GetBuffered() const { return m_Buffered; }
	int32 GetFree() const { return m_Free; }
	uint32 GetFilePos() const { return m_FilePos; }
	uint32 GetDeliveryPos() const { return m_DeliveryPos; }
	const uint8* GetReadPointer() const { return m_pRead; }
	const uint8* GetWritePointer() const { return m_pWrite; }
	int64 GetThrottleDebt() const { return m_ThrottleDebt; }
	CCFile* GetFile() const { return m_spFile; }

	// The provider maker for IVideoPlayer::SetIO.
	static spIVideoFileIO Create(IVideoClock* _pClock);
};

#endif
