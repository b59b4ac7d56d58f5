// The reading end of streamed playback. A streamed voice (CSCC_StreamedVoiceInfo)
// hands the back end the next bytes of PCM for its sound buffer; its source is either
// a shared cache entry holding the whole decoded wave, or a ring buffer that the stream
// thread fills from the voice's own codec stream. When data ends or is not there yet,
// the sample handler (CSCC_SampleHandler) writes silence; every delivered sample also
// goes to an analyser (CSCC_Stream_Analyze), of which CSCC_Stream_AmplitudeAnalyze
// measures a voice's loudness.
//
// Threads: the back end reads a voice on its streaming thread while the stream thread
// fills it. Ring counters change only under the counter lock, ring storage only under
// the ring lock, a cache entry's data only under the entry's read/write lock. A voice
// is deleted only by the main thread's Refresh, once no reader holds it.
#ifndef MSOUND_STREAMEDVOICE_H
#define MSOUND_STREAMEDVOICE_H

#include "Sound/Codecs/MSound_Codec.h"
#include "MRTC_Thread.h"

#include <atomic>
#include <vector>

class CSCC_StreamContext;
class CSCC_Stream_CacheEntry;
class CSCC_Stream_UsageInfoEntry;

// ---------------------------------------------------------------------------------
// Analysers: fed every sample a voice delivers.
// ---------------------------------------------------------------------------------
class CSCC_Stream_Analyze
{
public:
	virtual ~CSCC_Stream_Analyze() {}
	virtual void AnalyzeU16(const uint16* _pData, int _nSamples) = 0;
	virtual void AnalyzeS16(const int16* _pData, int _nSamples) = 0;
	virtual void AnalyzeU8(const uint8* _pData, int _nSamples) = 0;
};

// The mean of the peaks of the last few windows. Signed samples count by value, not by
// magnitude, so a full-scale sine reads about 1 and unsigned 8-bit silence about 0.5.
class CSCC_Stream_AmplitudeAnalyze : public CSCC_Stream_Analyze
{
public:
	std::vector<fp32> m_lHistory; // one window peak each
	fp32 m_Peak = 0.0f;           // of the current window, 0 to 1
	fp32 m_Sum = 0.0f;            // of the history
	fp32 m_HistoryLen = 1.0f;
	fp32 m_Rate = 0.0f;
	int32 m_WindowLen = 1;  // samples
	int32 m_WindowLeft = 0; // samples left in the current window
	int32 m_iHistory = 0;   // next history entry written

	// Windows of max(1, rate x window) samples; max(1, history / window) of them kept,
	// all 0. The back end uses 0.1 s of history in 0.01 s windows.
	void Init(fp32 _Rate, fp32 _HistorySeconds, fp32 _WindowSeconds);
	fp32 GetAmplitude() const { return m_Sum / m_HistoryLen; }

	void AnalyzeU16(const uint16* _pData, int _nSamples) override;
	void AnalyzeS16(const int16* _pData, int _nSamples) override;
	void AnalyzeU8(const uint8* _pData, int _nSamples) override;

private:
	template <class T>
	void Analyze(const T* _pData, int _nSamples, fp32 _Scale);
};

// ---------------------------------------------------------------------------------
// CSCC_SampleHandler: silence and analysis by the voice's format. Sample sizes other
// than 1 and 2 bytes are ignored. The back end shares one instance among its voices.
// ---------------------------------------------------------------------------------
class CSCC_SampleHandler
{
public:
	virtual ~CSCC_SampleHandler() {}
	// Writes *_pBytes bytes of silence at *_ppDst and advances it (8-bit 127, 16-bit
	// 0), feeds the analyser (may be null) the same silence, and sets *_pBytes to 0.
	virtual void FillSilence(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppDst, int* _pBytes);
	// The same into one buffer per channel; *_pBytes counts all channels.
	virtual void FillSilencePlanar(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppChannels,
		int* _pBytes);
	// Feeds interleaved data: 16-bit as signed samples, 8-bit as unsigned bytes.
	virtual void Analyze(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, const void* _pData, int _Bytes);
	// Interleaves _nFrames frames of per-channel data piece by piece and feeds them.
	virtual void AnalyzePlanar(const CWaveData& _Format, CSCC_Stream_Analyze* _pAnalyzer, void** _ppChannels,
		int _nFrames);
};

// ---------------------------------------------------------------------------------
// CSCC_StreamedVoiceInfo
// ---------------------------------------------------------------------------------
class CSCC_StreamedVoiceInfo
{
public:
	enum
	{
		RING_MAX = 1000000, // the ring stays below this many bytes
	};

	CSCC_StreamContext* m_pContext;
	int32 m_WaveID;
	// Readers: the back end and the stream thread while they use the voice. Closing the
	// voice closes this lock, which then refuses readers.
	MRTC_ReadWriteLock m_VoiceLock;
	// Read-locked while bytes go into or out of the ring, write-locked for a resize.
	MRTC_ReadWriteLock m_RingLock;
	spCSCC_CodecStream m_spStream;            // own codec stream, may be null
	CSCC_Stream_CacheEntry* m_pCacheEntry;    // shared source; cleared under the cache lock
	CSCC_Stream_UsageInfoEntry* m_pUsage;     // the voice holds one user of it
	CSCC_SampleHandler* m_pHandler;           // not owned
	std::vector<uint8> m_lRing;
	MRTC_CriticalSection m_CounterLock;
	MRTC_CriticalSection m_StreamLock;
	std::atomic<uint64> m_BytesPlayed;
	int32 m_RingHeld;
	int32 m_RingSize;
	int32 m_RingRead;
	fp32 m_Rate; // frames per second: the wave's rate x the pitch
	bool m_bLoop;
	std::atomic<bool> m_bPrefill; // not read until the stream thread cleared it
	std::atomic<bool> m_bFailed;  // the source broke: the voice is fed silence
	bool m_bInActiveRing;         // under the stream context's voice lock

	// A voice without a source; the stream context gives it one.
	CSCC_StreamedVoiceInfo(CSCC_StreamContext* _pContext, int _WaveID, bool _bLoop, fp32 _Pitch, bool _bPrefill,
		CSCC_SampleHandler* _pHandler);
	// Releases its user of the usage entry.
	~CSCC_StreamedVoiceInfo();
	CSCC_StreamedVoiceInfo(const CSCC_StreamedVoiceInfo&) = delete;
	CSCC_StreamedVoiceInfo& operator=(const CSCC_StreamedVoiceInfo&) = delete;

	// The voice's format (that of its usage entry; empty without one).
	CWaveData GetFormat() const;
	int GetFrameBytes() const;

	// Copies the next _Bytes bytes of interleaved PCM to _pDst (a whole number of
	// frames) and sets *_pDelivered. A cached source gives one copy per call, so a
	// looping voice gets a short read at the wave's end; past the end of a non-looping
	// wave, and for a voice whose source broke, the request is silence (and counted as
	// played). Nothing is delivered while the voice is being prefilled.
	void GetBytes(void* _pDst, int _Bytes, int* _pDelivered, CSCC_Stream_Analyze* _pAnalyzer);
	// The same for waves kept as one buffer per channel (bit 0 of word B), _Bytes
	// counting all channels.
	void GetBytesPlanar(void** _ppChannels, int _Bytes, int _nFramesPerChannel, int* _pDelivered,
		CSCC_Stream_Analyze* _pAnalyzer);
	// Splits interleaved 8- or 16-bit data into the channel buffers, advancing each;
	// other sizes throw "Not implemented".
	void PrepareBytes(void** _ppChannels, const void* _pSource, int _Bytes);

	// Tops the ring up to _Wanted bytes from the own stream. Only the stream thread
	// (_bMayGrow) resizes and fills the ring; a reader's call only reports whether the
	// ring holds the request already. *_pbReady is set when the ring holds the request
	// or the stream delivered or ended.
	void FillRing(int _Wanted, bool _bMayGrow, bool* _pbReady);
	// Forgets what the ring holds.
	void EmptyRing();
	int GetRingHeld();

	// Rewinds to a byte position: the ring emptied, bytes played set, the own stream
	// seeked to the frame.
	void SetPosition(uint64 _Bytes);
	// Clears the prefill flag; the codec's Reserved2.
	int ClearPrefill();
};

#endif
