// Streamed voices: reading PCM from a cache entry or from the voice's own ring,
// silence where data ends, and the amplitude of what was delivered.
#include "Sound/MSound_StreamedVoice.h"

#include "Sound/MSoundContext_Streaming.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------
// Amplitude
// ---------------------------------------------------------------------------------
void CSCC_Stream_AmplitudeAnalyze::Init(fp32 _Rate, fp32 _HistorySeconds, fp32 _WindowSeconds)
{
	// With a rate of 22050, a 0.1 s history and 0.01 s windows, a window is 220 samples and the
	// history holds 10 peaks. Both counts are at least 1, so a tiny or zero window still leaves a
	// history to index.
	m_Rate = _Rate;
	m_WindowLen = std::max(1, int32(_Rate * _WindowSeconds));
	const int nHistory = (_WindowSeconds > 0.0f) ? std::max(1, int32(_HistorySeconds / _WindowSeconds)) : 1;
	m_lHistory.assign(size_t(nHistory), 0.0f);
	m_HistoryLen = fp32(nHistory);
	m_Sum = 0.0f;
	m_Peak = 0.0f;
	m_WindowLeft = m_WindowLen;
	m_iHistory = 0;
}

// Splits the samples at window boundaries and keeps m_Sum equal to the total of the history
// entries, so the history never has to be added up again. A window may span several calls, because
// m_WindowLeft and m_Peak carry over.
template <class T>
void CSCC_Stream_AmplitudeAnalyze::Analyze(const T* _pData, int _nSamples, fp32 _Scale)
{
	if (m_lHistory.empty())
		Init(m_Rate > 0.0f ? m_Rate : 22050.0f, 0.1f, 0.01f);
	while (_nSamples > 0)
	{
		// A full window closes only when further samples arrive, so its peak is not yet part of
		// m_Sum when a call ends exactly on the boundary.
		if (m_WindowLeft <= 0)
		{
			// The window closes: its peak replaces the oldest history entry.
			m_Sum = m_Sum - m_lHistory[size_t(m_iHistory)] + m_Peak;
			m_lHistory[size_t(m_iHistory)] = m_Peak;
			if (++m_iHistory >= int32(m_lHistory.size()))
				m_iHistory = 0;
			m_WindowLeft = m_WindowLen;
			m_Peak = 0.0f;
		}
		const int n = std::min(_nSamples, int(m_WindowLeft));
		// The peak is stored divided by the scale. Rounding on the way back restores the integer
		// it came from, e.g. 1000 / 32767 gives 1000 again, where plain truncation could lose one
		// at each resumed window.
		int32 Greatest = int32(m_Peak * _Scale + 0.5f);
		for (int i = 0; i < n; i++)
			Greatest = std::max(Greatest, int32(_pData[i]));
		m_Peak = fp32(Greatest) / _Scale;
		m_WindowLeft -= n;
		_pData += n;
		_nSamples -= n;
	}
}

void CSCC_Stream_AmplitudeAnalyze::AnalyzeU16(const uint16* _pData, int _nSamples)
{
	Analyze(_pData, _nSamples, 65535.0f);
}

void CSCC_Stream_AmplitudeAnalyze::AnalyzeS16(const int16* _pData, int _nSamples)
{
	Analyze(_pData, _nSamples, 32767.0f);
}

void CSCC_Stream_AmplitudeAnalyze::AnalyzeU8(const uint8* _pData, int _nSamples)
{
	Analyze(_pData, _nSamples, 255.0f);
}

// ---------------------------------------------------------------------------------
// Sample handler
// ---------------------------------------------------------------------------------
void CSCC_SampleHandler::FillSilence(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppDst, int* _pBytes)
{
	// On success the destination pointer moves past the silence and the byte count becomes 0. An
	// unsupported sample size leaves both untouched, which callers see as nothing delivered.
	const int SampleSize = _Format.GetSampleSize();
	int Bytes = *_pBytes;
	if (Bytes <= 0 || (SampleSize != 1 && SampleSize != 2))
		return;
	uint8* pDst = static_cast<uint8*>(*_ppDst);
	// Unsigned 8-bit silence is 127 here, as the system has always written it.
	memset(pDst, SampleSize == 1 ? 127 : 0, size_t(Bytes));
	if (_pAnalyzer)
	{
		for (int Done = 0; Done < Bytes;)
		{
			// A trailing odd byte of 16-bit data gives 0 samples and ends the loop: 33 bytes are
			// analyzed as 16 samples, and the last byte is only cleared.
			const int nSamples = std::min(16, (Bytes - Done) / SampleSize);
			if (nSamples <= 0)
				break;
			if (SampleSize == 1)
				_pAnalyzer->AnalyzeU8(pDst + Done, nSamples);
			else
			{
				// The analyzer gets a local zero array because the destination need not be aligned
				// for int16.
				int16 lSilence[16] = {};
				_pAnalyzer->AnalyzeS16(lSilence, nSamples);
			}
			Done += nSamples * SampleSize;
		}
	}
	*_ppDst = pDst + Bytes;
	*_pBytes = 0;
}

void CSCC_SampleHandler::FillSilencePlanar(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppChannels,
	int* _pBytes)
{
	// The byte count covers all channels together, so 4096 bytes of stereo become 2048 per
	// channel. Each channel pointer is advanced by FillSilence.
	const int nChannels = std::max(1, _Format.GetChannels());
	int PerChannel = *_pBytes / nChannels;
	for (int c = 0; c < nChannels; c++)
	{
		int Bytes = PerChannel;
		// Only the first channel is analyzed, since the silence is the same in all of them.
		FillSilence(_Format, c == 0 ? _pAnalyzer : nullptr, &_ppChannels[c], &Bytes);
	}
	*_pBytes = 0;
}

void CSCC_SampleHandler::Analyze(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, const void* _pData, int _Bytes)
{
	if (!_pAnalyzer || _Bytes <= 0)
		return;
	if (_Format.GetSampleSize() == 2)
	{
		// Whole samples only, read unaligned through a small scratch.
		const uint8* p = static_cast<const uint8*>(_pData);
		int16 lScratch[64];
		for (int nLeft = _Bytes / 2; nLeft > 0;)
		{
			const int n = std::min(nLeft, 64);
			memcpy(lScratch, p, size_t(n) * 2);
			_pAnalyzer->AnalyzeS16(lScratch, n);
			p += n * 2;
			nLeft -= n;
		}
	}
	else if (_Format.GetSampleSize() == 1)
		_pAnalyzer->AnalyzeU8(static_cast<const uint8*>(_pData), _Bytes);
}

// Interleaves the channels again in small pieces, so the analyzer meets the samples in the same
// order as on the interleaved path. 16-bit stereo has 4-byte frames and goes through in pieces of
// 32 frames.
void CSCC_SampleHandler::AnalyzePlanar(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppChannels,
	int _nFrames)
{
	const int SampleSize = _Format.GetSampleSize();
	const int nChannels = std::max(1, _Format.GetChannels());
	if (!_pAnalyzer || (SampleSize != 1 && SampleSize != 2))
		return;
	const int FrameBytes = SampleSize * nChannels;
	const int FramesPerPiece = std::max(1, 128 / FrameBytes);
	uint8 lScratch[128];
	for (int Frame = 0; Frame < _nFrames;)
	{
		const int n = std::min(FramesPerPiece, _nFrames - Frame);
		for (int f = 0; f < n; f++)
			for (int c = 0; c < nChannels; c++)
				memcpy(lScratch + (f * nChannels + c) * SampleSize,
					static_cast<const uint8*>(_ppChannels[c]) + size_t(Frame + f) * SampleSize, size_t(SampleSize));
		Analyze(_Format, _pAnalyzer, lScratch, n * FrameBytes);
		Frame += n;
	}
}

// ---------------------------------------------------------------------------------
// Voice
// ---------------------------------------------------------------------------------
CSCC_StreamedVoiceInfo::CSCC_StreamedVoiceInfo(CSCC_StreamContext* _pContext, int _WaveID, bool _bLoop, fp32 _Pitch,
	bool _bPrefill, CSCC_SampleHandler* _pHandler)
	: m_pContext(_pContext), m_WaveID(_WaveID), m_pCacheEntry(nullptr), m_pUsage(nullptr), m_pHandler(_pHandler),
	  m_BytesPlayed(0), m_RingHeld(0), m_RingSize(0), m_RingRead(0), m_Rate(_Pitch), m_bLoop(_bLoop), m_bPrefill(_bPrefill),
	  m_bFailed(false), m_bInActiveRing(false)
{
}

CSCC_StreamedVoiceInfo::~CSCC_StreamedVoiceInfo()
{
	// Gives back this voice's place in the wave's user count, which ranks the wave for eviction.
	if (m_pUsage)
		m_pUsage->Release();
	m_spStream = nullptr;
}

CWaveData CSCC_StreamedVoiceInfo::GetFormat() const
{
	if (!m_pUsage)
		return CWaveData();
	// The format is copied out under the usage entry's lock, so callers work on their own copy.
	MRTC_ScopedLock Lock(m_pUsage->m_Lock);
	return m_pUsage->m_Format;
}

int CSCC_StreamedVoiceInfo::GetFrameBytes() const
{
	const CWaveData Format = GetFormat();
	// Never 0, even for the default format of a voice without a usage entry, because callers
	// divide by it.
	return std::max(1, Format.GetSampleSize() * Format.GetChannels());
}

// May deliver less than was asked, or nothing, when the stream thread has not got far enough; the
// caller must go by *_pDelivered. A voice still marked for prefill delivers nothing until
// ClearPrefill.
void CSCC_StreamedVoiceInfo::GetBytes(void* _pDst, int _Bytes, int* _pDelivered, CSCC_Stream_Analyze* _pAnalyzer)
{
	*_pDelivered = 0;
	if (_Bytes <= 0 || m_bPrefill)
		return;
	const CWaveData Format = GetFormat();
	uint8* pDst = static_cast<uint8*>(_pDst);
	int Left = _Bytes;

	if (m_bFailed)
	{
		void* p = pDst;
		m_pHandler->FillSilence(Format, _pAnalyzer, &p, &Left);
		m_BytesPlayed += uint64(_Bytes);
		*_pDelivered = _Bytes - Left;
		return;
	}

	// A returned entry comes with its read lock held, which keeps a compaction from moving the
	// data during the copy. It must be released on the way out.
	CSCC_Stream_CacheEntry* pEntry = m_pContext->ReadLockCacheEntry(this);
	if (!pEntry)
	{
		// Ring source: read what the stream thread put there.
		while (Left > 0 && !m_VoiceLock.IsBusy())
		{
			if (!m_RingLock.ReadLock())
				break;
			int n, Read;
			{
				// A read stops at the end of the storage and the next pass takes the rest. With
				// size 1000, read position 900, 300 bytes held and 250 wanted, the first pass
				// copies 100 and the second 150 from position 0.
				MRTC_ScopedLock Lock(m_CounterLock);
				Read = m_RingRead;
				n = std::min(Left, std::min(m_RingSize - m_RingRead, m_RingHeld));
			}
			if (n <= 0)
			{
				m_RingLock.ReadUnlock();
				break;
			}
			memcpy(pDst, m_lRing.data() + Read, size_t(n));
			m_RingLock.ReadUnlock();
			m_pHandler->Analyze(Format, _pAnalyzer, pDst, n);
			{
				// The bytes are given up only after they have been copied. Until then FillRing
				// counts them as held and does not write over them.
				MRTC_ScopedLock Lock(m_CounterLock);
				m_BytesPlayed += uint64(n);
				m_RingRead = (m_RingRead + n) % std::max(1, m_RingSize);
				m_RingHeld -= n;
			}
			pDst += n;
			Left -= n;
		}
		*_pDelivered = _Bytes - Left;
		return;
	}

	// Cache source: one copy per call, from where the voice stands in the wave; a
	// voice that played a non-looping wave to its end gets silence instead.
	const int Total = pEntry->m_Total;
	if (Total > 0 && (m_bLoop || m_BytesPlayed.load() < uint64(Total)))
	{
		// The played count is also the position in the wave. A looping voice that has played 2300
		// bytes of a 1000-byte wave continues at 300 and gets at most 700 bytes in this call.
		const int Pos = int(m_BytesPlayed.load() % uint64(Total));
		int Len = std::min(Left, Total - Pos);
		// The request is raised before the length is cut to what is filled, so the stream thread
		// learns of the demand even if nothing can be copied yet. The exchange only ever moves the
		// mark forward, whichever voice sharing the entry gets there first.
		int32 Requested = pEntry->m_Requested.load();
		while (Requested < Pos + Len && !pEntry->m_Requested.compare_exchange_weak(Requested, Pos + Len))
		{
		}
		// Becomes zero or negative when the fill has not reached this voice's position; nothing is
		// copied then.
		Len = std::min(Len, pEntry->m_Filled.load() - Pos);
		if (Len > 0)
		{
			memcpy(pDst, pEntry->m_pData->GetData() + Pos, size_t(Len));
			m_pHandler->Analyze(Format, _pAnalyzer, pDst, Len);
			m_BytesPlayed += uint64(Len);
			pDst += Len;
			Left -= Len;
		}
	}
	// The entry must not be touched after this; the code below uses the local Total.
	pEntry->m_Lock.ReadUnlock();
	// One call can play the tail and pad it: at 900 of 1000 bytes, with 300 wanted and the wave
	// filled, 100 are copied and 200 are silence. A voice that is merely ahead of the fill is
	// still below Total and gets a short delivery instead.
	if (!m_bLoop && m_BytesPlayed.load() >= uint64(Total) && Left > 0)
	{
		const int Silence = Left;
		void* p = pDst;
		m_pHandler->FillSilence(Format, _pAnalyzer, &p, &Left);
		m_BytesPlayed += uint64(Silence - Left);
	}
	*_pDelivered = _Bytes - Left;
}

void CSCC_StreamedVoiceInfo::PrepareBytes(void** _ppChannels, const void* _pSource, int _Bytes)
{
	const CWaveData Format = GetFormat();
	const int SampleSize = Format.GetSampleSize();
	const int nChannels = std::max(1, Format.GetChannels());
	if (SampleSize != 1 && SampleSize != 2)
		ThrowError_static("CSCC_StreamedVoiceInfo::PrepareBytes", "Not implemented");
	const uint8* pSrc = static_cast<const uint8*>(_pSource);
	const int nFrames = _Bytes / (SampleSize * nChannels);
	for (int f = 0; f < nFrames; f++)
		for (int c = 0; c < nChannels; c++)
		{
			// A reference to the caller's pointer, so the channel pointers advance and the next
			// call carries on where this one stopped.
			uint8*& pDst = reinterpret_cast<uint8*&>(_ppChannels[c]);
			memcpy(pDst, pSrc, size_t(SampleSize));
			pDst += SampleSize;
			pSrc += SampleSize;
		}
}

void CSCC_StreamedVoiceInfo::GetBytesPlanar(void** _ppChannels, int _Bytes, int _nFramesPerChannel, int* _pDelivered,
	CSCC_Stream_Analyze* _pAnalyzer)
{
	*_pDelivered = 0;
	if (_Bytes <= 0 || m_bPrefill)
		return;
	const CWaveData Format = GetFormat();
	const int nChannels = std::max(1, Format.GetChannels());
	const int FrameBytes = GetFrameBytes();
	// The start pointers are kept because every step below advances _ppChannels, while the
	// analysis at the end has to begin at the first frame.
	void* lpStart[16];
	for (int c = 0; c < nChannels; c++)
		lpStart[c] = _ppChannels[c];
	int Left = std::min(_Bytes, _nFramesPerChannel * FrameBytes);

	if (Format.GetNative() && m_spStream && m_spStream->m_spCodec)
	{
		// Data kept in the console's form comes straight from the codec.
		int Bytes = Left;
		bool bProduced = false;
		if (!m_spStream->m_spCodec->GetNativeData(_ppChannels, &Bytes, m_bLoop, &bProduced))
			m_pHandler->FillSilencePlanar(Format, _pAnalyzer, _ppChannels, &Bytes);
		Left = Bytes;
	}
	else
	{
		// Interleaved reads split into the channels.
		uint8 lScratch[1024];
		// Pieces are whole frames, so a full piece never splits one: 6-byte frames give 1020 of
		// the 1024 bytes.
		const int PieceMax = (int(sizeof(lScratch)) / FrameBytes) * FrameBytes;
		while (Left > 0)
		{
			int Delivered = 0;
			// No analyzer is passed here, as the finished channels are analyzed once at the end
			// and would otherwise count twice.
			GetBytes(lScratch, std::min(Left, PieceMax), &Delivered, nullptr);
			if (Delivered <= 0)
				break;
			PrepareBytes(_ppChannels, lScratch, Delivered);
			Left -= Delivered;
		}
	}
	// Whatever is missing of whole frames becomes silence.
	const int Done = std::min(_Bytes, _nFramesPerChannel * FrameBytes) - Left;
	const int Padded = ((Done + FrameBytes - 1) / FrameBytes) * FrameBytes;
	if (Padded > Done)
	{
		int Pad = Padded - Done;
		m_pHandler->FillSilencePlanar(Format, nullptr, _ppChannels, &Pad);
	}
	m_pHandler->AnalyzePlanar(Format, _pAnalyzer, lpStart, Padded / FrameBytes);
	*_pDelivered = Padded;
}

// Tops the ring up to _Wanted bytes from the codec. *_pbReady is set to true when enough is held
// or something was produced, but never to false, so the caller has to initialize it.
void CSCC_StreamedVoiceInfo::FillRing(int _Wanted, bool _bMayGrow, bool* _pbReady)
{
	// Held throughout, so that SetPosition cannot seek the codec or empty the ring in the middle
	// of a fill.
	MRTC_ScopedLock StreamLock(m_StreamLock);
	{
		MRTC_ScopedLock Lock(m_CounterLock);
		if (m_RingHeld >= _Wanted)
		{
			*_pbReady = true;
			return;
		}
	}
	// Without _bMayGrow the call only reports whether enough is held; it does not decode either.
	if (!_bMayGrow || !m_spStream || !m_spStream->m_spCodec)
		return;
	const int FrameBytes = GetFrameBytes();
	// Rounded down to whole frames and kept below RING_MAX: 1001 wanted bytes with 4-byte frames
	// become 1000.
	const int Target = std::min((_Wanted / FrameBytes) * FrameBytes, ((RING_MAX - 1) / FrameBytes) * FrameBytes);
	if (m_RingSize < Target)
	{
		// The write lock keeps readers out while the storage is replaced, since GetBytes copies
		// from it under the read lock alone.
		if (!m_RingLock.WriteLock())
			return;
		// The held bytes move to the front of the larger ring, in order.
		std::vector<uint8> lNew(size_t(Target), 0);
		{
			// Storage, size and read position change together under the counter lock. An empty
			// ring of size 0 holds nothing, so the modulo is not reached.
			MRTC_ScopedLock Lock(m_CounterLock);
			for (int i = 0; i < m_RingHeld; i++)
				lNew[size_t(i)] = m_lRing[size_t((m_RingRead + i) % m_RingSize)];
			m_lRing.swap(lNew);
			m_RingSize = Target;
			m_RingRead = 0;
		}
		m_RingLock.WriteUnlock();
	}
	if (m_VoiceLock.IsBusy())
		return;

	int Held, Read;
	{
		// This snapshot stays usable while a reader runs. A reader moves the read position forward
		// and lowers the held count by the same amount, so their sum, which gives the write
		// position, still points to the same place, and the free space can only grow.
		MRTC_ScopedLock Lock(m_CounterLock);
		Held = m_RingHeld;
		Read = m_RingRead;
	}
	int Written = 0;
	while (Held + Written < Target)
	{
		// With size 1000, read position 900 and 300 bytes held, writing starts at 200. A piece
		// never crosses the end of the storage; the next pass continues at the front.
		const int WritePos = (Read + Held + Written) % m_RingSize;
		int n = std::min(Target - Held - Written, std::min(m_RingSize - WritePos, 16384));
		n = (n / FrameBytes) * FrameBytes;
		if (n <= 0)
			break;
		if (!m_RingLock.ReadLock())
			break;
		int Piece = 0;
		bool bProducedAny = false;
		bool bEnded = false;
		{
			// A decoder that raises (a damaged block) gives the ring back before the error
			// goes on to the stream thread: a ring left read-locked could never be
			// closed, so the voice's deletion would wait for ever.
			MRTC_ReadLockHold RingHold(&m_RingLock);
			void* pWrite = m_lRing.data() + WritePos;
			while (Piece < n)
			{
				int Bytes = n - Piece;
				bool bProduced = false;
				const bool bOk = m_spStream->m_spCodec->GetData(&pWrite, &Bytes, m_bLoop, &bProduced);
				// The call that reports the end may still have delivered the wave's last
				// bytes: they count before the end does.
				const int Got = (n - Piece) - Bytes;
				if (Got > 0)
				{
					bProducedAny = true;
					Piece += Got;
				}
				if (!bOk)
				{
					bEnded = true;
					break;
				}
				// The codec has nothing more for now. What was decoded is kept, and a later call
				// continues from there.
				if (!bProduced || Got <= 0)
					break;
			}
			// If the end came together with the last bytes, only those are stored, and the silence
			// follows on the next call. Each call past the end adds one piece, at most 16384
			// bytes.
			if (bEnded && Piece == 0)
			{
				// The stream is over: the piece is silence.
				int Bytes = n;
				void* p = m_lRing.data() + WritePos;
				m_pHandler->FillSilence(GetFormat(), nullptr, &p, &Bytes);
				Piece = n;
				bProducedAny = true;
			}
		}
		if (bProducedAny)
			*_pbReady = true;
		// A codec may hand out bytes that end inside a frame; whole frames are kept.
		Written += Piece;
		if (!bProducedAny || bEnded)
			break;
	}
	// Readers see the new bytes only from here, once they are completely written. They are added
	// to the current count and not to the snapshot, because a reader may have taken some in the
	// meantime.
	MRTC_ScopedLock Lock(m_CounterLock);
	m_RingHeld = std::min(m_RingSize, m_RingHeld + Written);
}

void CSCC_StreamedVoiceInfo::EmptyRing()
{
	// The storage and its size stay, so the next fill can reuse them.
	MRTC_ScopedLock Lock(m_CounterLock);
	m_RingHeld = 0;
	m_RingRead = 0;
}

int CSCC_StreamedVoiceInfo::GetRingHeld()
{
	MRTC_ScopedLock Lock(m_CounterLock);
	return m_RingHeld;
}

void CSCC_StreamedVoiceInfo::SetPosition(uint64 _Bytes)
{
	// Taken before the counter lock inside EmptyRing, in the same order as in FillRing.
	MRTC_ScopedLock StreamLock(m_StreamLock);
	// The held bytes belong to the old position and would be heard before the new one.
	EmptyRing();
	m_BytesPlayed = _Bytes;
	// The codec seeks in frames: byte 4000 of 16-bit stereo is frame 1000. A voice playing from
	// the cache needs only the played count.
	if (m_spStream && m_spStream->m_spCodec)
		m_spStream->m_spCodec->SeekData(int(_Bytes / uint64(GetFrameBytes())));
}

int CSCC_StreamedVoiceInfo::ClearPrefill()
{
	// From here on GetBytes and GetBytesPlanar deliver data. The result comes from the voice's own
	// codec, or is 0 if it has none.
	m_bPrefill = false;
	return (m_spStream && m_spStream->m_spCodec) ? m_spStream->m_spCodec->Reserved2() : 0;
}
