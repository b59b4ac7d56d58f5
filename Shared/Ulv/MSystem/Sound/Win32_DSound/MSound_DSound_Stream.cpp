// Streamed voice buffers: the refill of one ring from its streamed voice (SetData),
// the voice-streaming thread's walk over every voice (UpdateVoices), and the voice
// queries that depend on the stream.
//
// The refill keeps three running byte totals: P (how far the device's play cursor has
// come), W (the same for its write cursor) and D (bytes written into the ring). A ring
// position is a total modulo the ring's size. Each refill advances P and W by the
// cursors' forward movement, resynchronises when the device overtook the data, and
// writes up to one full ring ahead of the play position.
#include "Sound/Win32_DSound/MSound_DSound.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"

#include <algorithm>

namespace
{
// Forward distance from _From to _To on a ring of _Size bytes.
int64 Forward(int64 _From, int64 _To, int64 _Size)
{
	return _To >= _From ? _To - _From : _To + _Size - _From;
}

int64 FloorDiv(int64 _a, int64 _b)
{
	const int64 q = _a / _b;
	return (_a % _b != 0 && ((_a < 0) != (_b < 0))) ? q - 1 : q;
}

// Holds a section for a scope that may hand it back early.
class CHeld
{
public:
	MRTC_CriticalSection* m_pLock;
	explicit CHeld(MRTC_CriticalSection* _pLock) : m_pLock(_pLock) { m_pLock->Lock(); }
	~CHeld() { Release(); }
	void Release()
	{
		if (m_pLock)
			m_pLock->Unlock();
		m_pLock = nullptr;
	}
	CHeld(const CHeld&) = delete;
	CHeld& operator=(const CHeld&) = delete;
};

// Gives a streamed voice's read lock back at the end of a scope.
class CVoiceReadHold
{
public:
	CSCC_StreamedVoiceInfo* m_pVoice;
	explicit CVoiceReadHold(CSCC_StreamedVoiceInfo* _pVoice) : m_pVoice(_pVoice) {}
	~CVoiceReadHold() { m_pVoice->m_VoiceLock.ReadUnlock(); }
	CVoiceReadHold(const CVoiceReadHold&) = delete;
	CVoiceReadHold& operator=(const CVoiceReadHold&) = delete;
};

int64 StreamLength(CSCC_StreamedVoiceInfo* _pVoice)
{
	if (!_pVoice || !_pVoice->m_pUsage)
		return 0;
	MRTC_ScopedLock Lock(_pVoice->m_pUsage->m_Lock);
	return _pVoice->m_pUsage->m_Size;
}
} // namespace

void CDS_Buffer::SetData(CSoundContext_DSound* _pContext, bool _bSingleRead)
{
	// 1. The streamed voice, held by its read lock.
	MRTC_CriticalSection* pContextLock = _pContext->GetDeleteVioceInfoLock();
	CHeld ContextHold(pContextLock);
	CSCC_StreamedVoiceInfo* pVoice = m_pStream;
	if (!pVoice || !pVoice->m_VoiceLock.ReadLock())
		return;
	CVoiceReadHold VoiceHold(pVoice);
	ContextHold.Release();

	bool bStart = false;
	{
		// 2. A waiting buffer whose voice still prefills has nothing to take yet.
		MRTC_ScopedLock BufferLock(m_BufferLock);
		if ((GetState() & STATE_WAITING) && pVoice->m_bPrefill)
			return;
		// 3.
		if (!m_spBuffer)
			ThrowError_static("SetData", "No sound-buffer created.");
		const int64 FrameBytes = GetFrameBytes();
		if (FrameBytes == 0)
			ThrowError_static("SetData", "SampleSize == 0");
		const int64 Size = m_Size;
		if (Size <= 0)
			ThrowError_static("SetData", "No sound-buffer created.");

		// 4. The cursors; a reading outside the ring keeps the last one.
		uint32 PlayCursor32 = 0, WriteCursor32 = 0;
		DS_ErrorCheck(m_spBuffer->GetCurrentPosition(&PlayCursor32, &WriteCursor32), "SetData (GetCurrentPosition)");
		int64 Play = PlayCursor32;
		int64 Write = WriteCursor32;
		if (Play >= Size)
			Play = m_LastPlayCursor;
		if (Write >= Size)
			Write = m_LastWriteCursor;

		for (int iPass = 0;; iPass++)
		{
			// 5. W follows the write cursor.
			const int64 WriteStep = Forward(m_LastWriteCursor, Write, Size);
			m_WriteTotal += WriteStep;
			// 6. P follows the play cursor, unless the reading is jitter: a play cursor
			// that seems to have wrapped more than half the ring while the write cursor
			// moved at most half of it.
			int64 PlayStep = Forward(m_LastPlayCursor, Play, Size);
			if (Play < m_LastPlayCursor && PlayStep > Size / 2 && WriteStep <= Size / 2)
			{
				Play = m_LastPlayCursor;
				PlayStep = 0;
			}
			m_PlayTotal += PlayStep;
			// 7. The write granularity.
			if (WriteStep > 0)
				m_SmallestWriteStep = int32(std::min<int64>(m_SmallestWriteStep, WriteStep));
			// 8. P stays behind W.
			if (m_PlayTotal > m_WriteTotal)
			{
				m_PlayTotal -= Size;
				if (m_PlayTotal < 0)
				{
					m_PlayTotal += Size;
					m_WriteTotal += Size;
				}
			}
			// 9.
			m_LastPlayCursor = Play;
			m_LastWriteCursor = Write;
			const int64 Gap = Play < Write ? Write - Play : (Play > Write ? Write + Size - Play : 0);
			auto Resync = [&]() {
				m_WriteTotal = FloorDiv(m_WriteTotal, Size) * Size + Write;
				m_Delivered = m_WriteTotal;
				m_PlayTotal = FloorDiv(m_WriteTotal - Gap, Size) * Size + Play;
			};
			if (m_PlayTotal % Size != Play || m_WriteTotal % Size != Write || m_PlayTotal > m_WriteTotal)
				MRTC_AssertReport("CDS_Buffer::SetData: the running totals do not match the cursors");

			// 10. The device overtook the data: the sound skipped; writing restarts at
			// the write cursor.
			if (m_Delivered < m_WriteTotal)
			{
				m_LargestUnderrun = int32(std::min<int64>(0x7FFFFFFF, std::max<int64>(m_LargestUnderrun, m_WriteTotal - m_Delivered)));
				Resync();
				if (iPass < 4)
					continue;
			}

			// 11. Up to one ring ahead of the play position, aligned to the write step.
			const int64 Step = (m_SmallestWriteStep < Size) ? std::max<int64>(1, m_SmallestWriteStep) : 1;
			const int64 Target = (FloorDiv(m_PlayTotal, Size) + 1) * Size + (Play / Step) * Step;
			const int64 Amount = ((Target - m_Delivered) / FrameBytes) * FrameBytes;
			if (Amount <= 0)
				break;

			// 12. A region that reaches into what is being played is not written.
			const int64 Start = m_Delivered % Size;
			const int64 End = Start + Amount;
			bool bOverlap = false;
			if (Play < Write)
				bOverlap = End > Play && Start < Write;
			else if (Play > Write)
				bOverlap = End > Play || Start < Write;
			if (bOverlap && iPass < 4)
			{
				MRTC_Trace("Warning a streaming Error\n");
				Resync();
				continue;
			}

			// 13. Lock, fill and unlock.
			void* pPiece[2] = {nullptr, nullptr};
			uint32 PieceBytes[2] = {0, 0};
			DS_ErrorCheck(m_spBuffer->Lock(uint32(Start), uint32(std::min(Amount, Size)), &pPiece[0], &PieceBytes[0], &pPiece[1],
							  &PieceBytes[1], 0),
				"SetData (Lock)");
			int Filled[2] = {0, 0};
			try
			{
				for (int i = 0; i < 2; i++)
				{
					if (!pPiece[i] || !PieceBytes[i])
						break;
					if (_bSingleRead)
					{
						int Got = 0;
						pVoice->GetBytes(pPiece[i], int(PieceBytes[i]), &Got, m_pAnalyzer);
						m_StreamEnd = 0;
						Filled[i] = Got;
					}
					else
					{
						// Until the piece is full; a call that delivers nothing ends it (the
						// stream has nothing yet, or the voice is going).
						while (Filled[i] < int(PieceBytes[i]))
						{
							int Got = 0;
							pVoice->GetBytes(static_cast<uint8*>(pPiece[i]) + Filled[i], int(PieceBytes[i]) - Filled[i], &Got,
								m_pAnalyzer);
							m_StreamEnd = 0;
							if (Got <= 0)
								break;
							Filled[i] += Got;
						}
					}
					if (Filled[i] < int(PieceBytes[i]))
						break;
				}
			}
			catch (...)
			{
				m_spBuffer->Unlock(pPiece[0], uint32(Filled[0]), pPiece[1], uint32(Filled[1]));
				throw;
			}
			DS_ErrorCheck(m_spBuffer->Unlock(pPiece[0], uint32(Filled[0]), pPiece[1], uint32(Filled[1])), "SetData (Unlock)");
			m_Delivered += Filled[0] + Filled[1];
			break;
		}
	}

	{
		// 14. The ended bit, once the play total has reached the stream's length.
		MRTC_ScopedLock Lock(pContextLock);
		const int64 Length = StreamLength(pVoice);
		if (Length >= 1)
		{
			int64 Played;
			{
				MRTC_ScopedLock BufferLock(m_BufferLock);
				Played = m_PlayTotal;
			}
			SetStateBits(STATE_ENDED, Played >= int64(m_StreamEnd) + Length);
		}
		// 15. The first data of a waiting buffer starts it, unless its voice is gone.
		if (GetState() & STATE_WAITING)
		{
			SetStateBits(STATE_WAITING, false);
			bStart = !m_StreamLock.IsBusy();
		}
	}
	// The start takes the voice lock for the positional update, so it runs after the
	// reference lock is given back (the main thread takes that lock under the voice lock).
	if (bStart)
		Start();
}

// ---------------------------------------------------------------------------------
// The voice-streaming thread's walk
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::UpdateVoices()
{
	if (!m_spDevice)
		return;
	const fp64 Start = GetClock();
	if (m_ThreadDelay != 1.0)
		m_ThreadDelayMax = std::max(m_ThreadDelayMax, Start + m_ThreadDelay);
	{
		MRTC_ScopedLock Lock(m_VoiceLock);
		for (size_t i = 0; i < m_lpVoiceBuffers.size() && int(i) < m_lVoices.Len(); i++)
		{
			if (m_lVoices[int(i)].m_hVoice == -1)
				continue;
			CDS_Buffer* pBuffer = m_lpVoiceBuffers[i];
			if (!pBuffer || !pBuffer->m_StreamLock.ReadLock())
				continue;
			// The voice lock is not held while the buffer is refilled; the read lock keeps
			// the buffer alive meanwhile.
			m_VoiceLock.Unlock();
			try
			{
				pBuffer->SetData(this, true);
			}
			catch (const CCException& _Ex)
			{
				CDiskUtil::AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Ex) ? 2 : 1);
			}
			m_VoiceLock.Lock();
			pBuffer->m_StreamLock.ReadUnlock();
		}
	}
	const fp64 End = GetClock();
	m_UpdateTimeMax = std::max(m_UpdateTimeMax, End - Start);
	m_ThreadDelay = -End;
}

// ---------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------
fp32 CSoundContext_DSound::Voice_GetAmplitude(int _hVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice);
	if (!pBuffer || pBuffer->m_pStaticSource || !pBuffer->m_bStreamed)
		return 0.0f;
	MRTC_ScopedLock BufferLock(pBuffer->m_BufferLock);
	if (pBuffer->m_pAnalyzer)
		return pBuffer->m_pAnalyzer->GetAmplitude();
	pBuffer->m_pAnalyzer = new CSCC_Stream_AmplitudeAnalyze;
	pBuffer->m_pAnalyzer->Init(m_lVoices[GetVoiceIndex(_hVoice)].m_Frequency, 0.1f, 0.01f);
	return 0.0f;
}

fp64 CSoundContext_DSound::GetStreamBytesPerSec(CDS_Buffer* _pBuffer)
{
	if (!_pBuffer || !_pBuffer->m_pStream)
		return 0.0;
	const CWaveData Format = _pBuffer->m_pStream->GetFormat();
	return fp64(Format.GetSampleSize()) * Format.GetChannels() * _pBuffer->GetFrequency();
}

fp32 CSoundContext_DSound::Voice_GetTimeLeft(int _hVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice);
	const fp64 BytesPerSec = GetStreamBytesPerSec(pBuffer);
	if (BytesPerSec <= 0.0)
		return 0.0f;
	MRTC_ScopedLock BufferLock(pBuffer->m_BufferLock);
	return fp32(fp64(StreamLength(pBuffer->m_pStream) - pBuffer->m_PlayTotal) / BytesPerSec);
}

fp32 CSoundContext_DSound::Voice_GetLength(int _hVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice);
	const fp64 BytesPerSec = GetStreamBytesPerSec(pBuffer);
	if (BytesPerSec <= 0.0)
		return 0.0f;
	return fp32(fp64(StreamLength(pBuffer->m_pStream)) / BytesPerSec);
}
