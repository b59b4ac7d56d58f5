// The video file-reading provider: a ring buffer over CCFile, filled ahead in pieces
// and drained by the decoder's frame reads.
#include "Raster/MVideoFileIO.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <cstring>

CVideoFileIO_CCFile::CVideoFileIO_CCFile(IVideoClock* _pClock) : m_pClock(_pClock ? _pClock : IVideoClock::GetSystem())
{
}

CVideoFileIO_CCFile::~CVideoFileIO_CCFile()
{
	m_spFile = nullptr;
}

spIVideoFileIO CVideoFileIO_CCFile::Create(IVideoClock* _pClock)
{
	return spIVideoFileIO(new CVideoFileIO_CCFile(_pClock));
}

void CVideoFileIO_CCFile::Reset()
{
	m_ReadError = 0;
	m_bReading = 0;
	m_bBackground = 0;
	m_BytesRead = m_TotalTime = m_ForegroundTime = m_IdleTime = m_BackgroundIdleTime = 0;
	m_BufferSize = m_BufferHighWater = 0;
	m_FillTarget = 0;
	m_Buffered = 0;
	m_Free = 0;
	m_spFile = nullptr;
	m_FilePos = m_DeliveryPos = 0;
	m_pRead = m_pWrite = m_pBufferStart = m_pBufferEnd = nullptr;
	m_FileSize = m_SimulatedRate = 0;
	m_ThrottleDebt = 0;
}

int32 CVideoFileIO_CCFile::Open(const char* _pFileName, uint32 _OpenFlags)
{
	// The hooks belong to the decoder, which may set them before or after the open.
	Reset();
	if (_OpenFlags & VIDEOIO_OPEN_UNSUPPORTED)
	{
		MRTC_AssertReport("We dont support this");
		return 0;
	}
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		if (!spFile)
			ThrowMemError_static("CVideoFileIO_CCFile::Open");
		spFile->OpenExt(_pFileName ? _pFileName : "", FILEMODE_READ | FILEMODE_BINARY, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL,
			0.5f, 4, 0x20000);
		// The file is kept only after OpenExt has succeeded. After a failed open m_spFile stays
		// null, and a later ReadFile sets m_ReadError and returns 0.
		m_spFile = spFile;
	}
	catch (CCException& _Ex)
	{
		CDiskUtil::AddCorrupt(_Ex);
		return 0;
	}
	return 1;
}

uint32 CVideoFileIO_CCFile::ReadFile(void* _pDest, uint32 _Size)
{
	if (!m_spFile)
	{
		m_ReadError = 1;
		return 0;
	}
	const int32 Start = m_spFile->Pos();
	// Progress is the change in the file's position, so bytes read before a fault still count:
	// 4096 asked and 1000 moved gives 1000 and sets m_ReadError. If Pos itself throws, nothing
	// counts as read.
	auto Measure = [&]() {
		int32 Now = Start;
		try
		{
			Now = m_spFile->Pos();
		}
		catch (CCException&)
		{
		}
		const uint32 Done = Now > Start ? uint32(Now - Start) : 0;
		if (Done < _Size)
			m_ReadError = 1;
		return std::min(Done, _Size);
	};
	try
	{
		m_spFile->Read(_pDest, mint(_Size));
	}
	catch (CCException& _Ex)
	{
		CDiskUtil::AddCorrupt(_Ex);
		// Measured before the rethrow, so m_ReadError is set even when the exception leaves this
		// method.
		const uint32 Done = Measure();
		if (MRTC_GetObjectManager()->InMainThread())
			throw;
		return Done;
	}
	return Measure();
}

void CVideoFileIO_CCFile::Throttle(uint32 _Bytes, uint32 _StartTime)
{
	const int64 Expected = (int64(_Bytes) * 1000 / int64(m_SimulatedRate)) / 1000;
	uint32 Now = m_pClock->Video_Milliseconds();
	// The second term is minus the milliseconds since _StartTime: a start of 100 and a clock of
	// 130 add -30. The cast to int32 keeps this right when the clock wraps. The debt may go
	// negative, and that credit shortens later waits.
	m_ThrottleDebt += Expected + int64(int32(_StartTime - Now));
	while (m_ThrottleDebt > 0)
	{
		uint32 Time = m_pClock->Video_Milliseconds();
		while (int64(uint32(Time - Now)) < m_ThrottleDebt)
		{
			m_pClock->Video_Yield();
			Time = m_pClock->Video_Milliseconds();
		}
		// Overshoot stays as credit: a debt of 10 after a 13 ms wait becomes -3.
		m_ThrottleDebt -= int64(uint32(Time - Now));
		Now = Time;
	}
}

uint32 CVideoFileIO_CCFile::RemainingTarget() const
{
	// Signed 64-bit arithmetic gives 0, not a huge wrapped value, once delivery has passed
	// m_FileSize. With 10000 bytes left and a ring of 65536 the target is 10000.
	const int64 Left = std::max<int64>(0, int64(m_FileSize) - int64(m_DeliveryPos));
	return uint32(std::min<int64>(Left, m_BufferSize));
}

uint32 CVideoFileIO_CCFile::GetBufferSize(uint32 _Requested)
{
	// A request of 100000 gives 33333, which rounds up to 9 pieces: 36864 bytes.
	return ((_Requested / 3 + (VIDEOIO_PIECE - 1)) / VIDEOIO_PIECE) * VIDEOIO_PIECE;
}

int32 CVideoFileIO_CCFile::SetInfo(void* _pBuffer, uint32 _Size, uint32 _FileSize, uint32 _SimulatedRate)
{
	CallLock();
	// The mask needs VIDEOIO_PIECE to be a power of two; 10000 becomes 8192. Without a buffer the
	// size is 0, so Idle finds no room and ReadFrame reads straight from the file.
	const uint32 Size = _pBuffer ? _Size & ~(VIDEOIO_PIECE - 1) : 0;
	m_pBufferStart = m_pRead = m_pWrite = static_cast<uint8*>(_pBuffer);
	m_pBufferEnd = m_pBufferStart + Size;
	m_BufferSize = Size;
	m_Free = int32(Size);
	m_Buffered = 0;
	m_FileSize = _FileSize;
	m_SimulatedRate = _SimulatedRate;
	return CallUnlock();
}

uint32 CVideoFileIO_CCFile::ReadHeader(uint32 _Offset, void* _pDest, uint32 _Size)
{
	CallLock();
	uint32 Done = 0;
	try
	{
		if (_Offset != VIDEOIO_NOSEEK && _Offset != m_FilePos && m_spFile)
		{
			m_spFile->Seek(int32(_Offset));
			m_FilePos = _Offset;
		}
		Done = ReadFile(_pDest, _Size);
	}
	catch (...)
	{
		CallUnlock();
		throw;
	}
	m_FilePos += Done;
	// Header bytes bypass the ring, so the next frame byte to deliver is the next one in the file.
	m_DeliveryPos = m_FilePos;
	m_FillTarget = RemainingTarget();
	CallUnlock();
	return Done;
}

// Repositions if _Offset is not the next byte to deliver, copies what the ring holds, then reads
// any rest from the file directly into _pDest. The result can be less than _Size when the file
// read falls short.
uint32 CVideoFileIO_CCFile::ReadFrame(uint32, uint32 _Offset, void* _pDest, uint32 _Size)
{
	if (m_ReadError)
		return 0;
	const uint32 StartTime = m_pClock->Video_Milliseconds();
	bool bLocked = false;
	uint8* pDest = static_cast<uint8*>(_pDest);
	uint32 Wanted = _Size;
	uint32 Delivered = 0;
	try
	{
		if (_Offset != VIDEOIO_NOSEEK && _Offset != m_DeliveryPos)
		{
			CallLock();
			bLocked = true;
			// The ring covers the file from m_DeliveryPos to m_FilePos. With these at 8192 and
			// 20480, offset 12288 skips 4096 bytes and 20480 empties the ring; 4096 or 24576 needs
			// a seek.
			if (m_DeliveryPos < _Offset && _Offset <= m_FilePos)
			{
				// Forward inside what the ring holds: skip the bytes.
				const uint32 Skip = _Offset - m_DeliveryPos;
				m_pRead += Skip;
				if (m_pRead >= m_pBufferEnd)
					m_pRead -= m_BufferSize;
				m_Buffered -= int32(Skip);
				m_Free += int32(Skip);
				m_DeliveryPos = _Offset;
			}
			else
			{
				if (m_spFile)
					m_spFile->Seek(int32(_Offset));
				m_FilePos = m_DeliveryPos = _Offset;
				m_Free = int32(m_BufferSize);
				m_Buffered = 0;
				m_pRead = m_pWrite = m_pBufferStart;
			}
		}
		for (;;)
		{
			const uint32 n = std::min(uint32(std::max<int32>(m_Buffered, 0)), Wanted);
			if (n > 0)
			{
				m_DeliveryPos += n;
				// The copy splits at the ring's end: for 3000 bytes with 1000 left before the end,
				// 1000 are copied here and 2000 from the start.
				const uint32 First = std::min(n, uint32(m_pBufferEnd - m_pRead));
				memcpy(pDest, m_pRead, First);
				m_pRead += First;
				if (m_pRead == m_pBufferEnd)
					m_pRead = m_pBufferStart;
				// The counts change only after the copy. Raising m_Free earlier would let an idle
				// read overwrite bytes still being copied.
				m_Buffered -= int32(First);
				m_Free += int32(First);
				if (First < n)
				{
					memcpy(pDest + First, m_pRead, n - First);
					m_pRead += n - First;
					m_Buffered -= int32(n - First);
					m_Free += int32(n - First);
				}
				pDest += n;
				Wanted -= n;
				Delivered += n;
			}
			if (!Wanted)
				break;
			if (!bLocked)
			{
				// The background reader may have added data meanwhile: look again under
				// the lock before reading the file.
				CallLock();
				bLocked = true;
				continue;
			}
			const uint32 ReadStart = m_pClock->Video_Milliseconds();
			// The ring is empty and the lock is held here, so the file stands at the next byte to
			// deliver and both positions advance together.
			const uint32 Done = ReadFile(pDest, Wanted);
			m_FilePos += Done;
			m_DeliveryPos += Done;
			m_BytesRead += Done;
			Delivered += Done;
			if (m_SimulatedRate)
				Throttle(Done, ReadStart);
			m_TotalTime += m_pClock->Video_Milliseconds() - ReadStart;
			break;
		}
	}
	catch (...)
	{
		if (bLocked)
			CallUnlock();
		throw;
	}
	m_ForegroundTime += m_pClock->Video_Milliseconds() - StartTime;
	const uint32 Buffered = uint32(std::max<int32>(m_Buffered, 0));
	const uint32 Target = RemainingTarget();
	// When less than a piece is missing, the target drops to what is buffered, as Idle reads whole
	// pieces only. With 63000 buffered and a target of 65536, it becomes 63000.
	m_FillTarget = Buffered + VIDEOIO_PIECE > Target ? Buffered : Target;
	if (bLocked)
		CallUnlock();
	return Delivered;
}

int32 CVideoFileIO_CCFile::Idle()
{
	const bool bBackground = m_bBackground != 0;
	if (m_ReadError)
		return 0;
	// An idle read never waits for the lock; -1 reports that it was not obtained, while 0 means
	// nothing was read.
	if (!m_TryLock || !m_TryLock())
	{
		if (m_FailedIdle)
			m_FailedIdle();
		return -1;
	}
	uint32 Done = 0;
	try
	{
		// Both the ring and the file must have a whole piece left. In a file of 10000 bytes the
		// last 1808 are never read ahead; ReadFrame fetches them directly.
		if (m_Free >= int32(VIDEOIO_PIECE) && int64(m_FileSize) - int64(m_FilePos) >= int64(VIDEOIO_PIECE))
		{
			const uint32 StartTime = m_pClock->Video_Milliseconds();
			m_bReading = 1;
			try
			{
				Done = ReadFile(m_pWrite, VIDEOIO_PIECE);
			}
			catch (...)
			{
				m_bReading = 0;
				throw;
			}
			m_bReading = 0;
			m_BytesRead += Done;
			m_FilePos += Done;
			m_pWrite += Done;
			if (m_pWrite >= m_pBufferEnd)
				m_pWrite = m_pBufferStart;
			m_Free -= int32(Done);
			// Raised last, once the bytes are in the ring, because ReadFrame copies without the
			// lock whatever this count promises.
			m_Buffered += int32(Done);
			m_BufferHighWater = std::max(m_BufferHighWater, uint32(std::max<int32>(m_Buffered, 0)));
			if (m_SimulatedRate)
				Throttle(Done, StartTime);
			const uint32 Time = m_pClock->Video_Milliseconds() - StartTime;
			m_TotalTime += Time;
			if (bBackground || m_bBackground)
				m_BackgroundIdleTime += Time;
			else
				m_IdleTime += Time;
		}
		else
			m_FillTarget = uint32(std::max<int32>(m_Buffered, 0));
	}
	catch (...)
	{
		CallUnlock();
		throw;
	}
	CallUnlock();
	return int32(Done);
}

int32 CVideoFileIO_CCFile::Close()
{
	CallLock();
	// Dropped under the lock, so an idle read holding it finishes with the file first.
	m_spFile = nullptr;
	return CallUnlock();
}
