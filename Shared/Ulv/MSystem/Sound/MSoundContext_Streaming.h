// CSoundContextCoreStreaming: streamed playback for the sound-context chain. A voice of
// a wave that is not held in sound memory is opened as a streamed voice
// (Sound/MSound_StreamedVoice.h). Its data comes from a cache entry, which holds the
// whole decoded wave in a private 2 MB wave heap and is shared by every voice of that
// wave, or, when the wave cannot be cached, from a codec stream of its own feeding a
// ring buffer. The stream thread of CSCC_StreamContext keeps every active voice and
// cache entry filled one refresh period ahead. Per-wave usage statistics decide which
// cache entries are evicted when the heap is full; the heap is compacted when its free
// memory is split.
//
// Threads: the main thread opens, closes, precaches and refreshes; the stream thread
// fills; the streaming thread (started by the back end) runs UpdateVoices; the
// dual-stream thread moves the music. Lock order: voice lock, then a voice's read
// lock; cache lock, then an entry's read lock; an entry's stream lock before its fill
// lock; the reference lock alone.
#ifndef MSOUNDCONTEXT_STREAMING_H
#define MSOUNDCONTEXT_STREAMING_H

#include "Sound/MSoundContext_DualStream.h"
#include "Sound/MSound_StreamedVoice.h"
#include "MDA_Defrag.h"

#include <memory>
#include <unordered_map>
#include <vector>

class CSCC_StreamContext;
class CSCC_Stream_CacheEntry;
class CSoundContextCoreStreaming;

// The private heap of cached waves: one fixed chunk of 2 MB from the global memory
// manager. Virtual memory is refused.
class CSCC_WaveHeap : public CDA_MemoryManager
{
public:
	enum
	{
		WAVEHEAP_SIZE = 0x200000,
	};
	explicit CSCC_WaveHeap(umint _Size = WAVEHEAP_SIZE);
	~CSCC_WaveHeap() override;
	void* AllocHeap(umint _Size, bool _bCommit) override;
	void FreeHeap(void* _pMem) override;
	// "Must not use this heap with virtual memory"; false.
	bool HeapCommit(void* _pMem, umint _Size, bool _bCommit) override;
};

// A cached wave's block in the wave heap: a pointer to its entry, then the data. A
// compaction moves it only under the entry's write lock.
class CSCC_Stream_WaveData : public CDA_Defraggable
{
public:
	CSCC_Stream_CacheEntry* m_pEntry;

	explicit CSCC_Stream_WaveData(CSCC_Stream_CacheEntry* _pEntry) : m_pEntry(_pEntry) {}
	uint8* GetData() { return reinterpret_cast<uint8*>(this) + sizeof(CSCC_Stream_WaveData); }

	EDA_Defraggable_MoveMethods GetMoveObjectMethodsAllowed() override { return EDA_Defraggable_PrePostMove; }
	void PreMoveObject(uint32& _State) override;
	void MoveObject(void* _pNewLocation) override;
	void PostMoveObject(uint32 _State) override;
};

// One wave that was opened or precached as a stream: its format, its cache entry and
// the figures that rank it for eviction. The user count, score and times change under
// the entry's own lock.
class CSCC_Stream_UsageInfoEntry
{
public:
	int32 m_WaveID;
	CWaveData m_Format;
	int32 m_Size; // decoded bytes
	CSCC_Stream_CacheEntry* m_pCacheEntry; // null when not cached; under the cache lock
	fp64 m_LastUse;
	fp64 m_LastDecay;
	fp64 m_Score;
	int32 m_nUsers; // open voices of the wave
	MRTC_CriticalSection m_Lock;

	CSCC_Stream_UsageInfoEntry(int _WaveID, fp64 _Now);
	// score + 1, users + 1, last use now.
	void MarkUsed(fp64 _Now);
	// users - 1 (a voice of the wave went).
	void Release();
	// score - 0.2 per second since the last decay, not below 0.
	void Decay(fp64 _Now);
};

// The decoded data of one wave in the wave heap, filled by the stream thread from a
// codec stream that is released once the entry is complete.
class CSCC_Stream_CacheEntry
{
public:
	MRTC_CriticalSection m_FillLock;
	MRTC_CriticalSection m_StreamLock;
	// Readers: voices copying from the data and the thread filling it. Writers: a
	// compaction moving the block and the destructor.
	MRTC_ReadWriteLock m_Lock;
	std::atomic<int32> m_Filled;
	int32 m_Total;
	std::atomic<int32> m_Requested; // the farthest byte a voice has asked for
	CSCC_Stream_WaveData* m_pData;
	CSCC_StreamContext* m_pContext;
	CSCC_Stream_UsageInfoEntry* m_pUsage;
	spCSCC_CodecStream m_spStream;

	// Allocates the block in the context's heap; IsValid tells whether it fit.
	CSCC_Stream_CacheEntry(CSCC_StreamContext* _pContext, CSCC_Stream_UsageInfoEntry* _pUsage, int _Total,
		spCSCC_CodecStream _spStream);
	// Waits for every reader, then frees the block.
	~CSCC_Stream_CacheEntry();
	CSCC_Stream_CacheEntry(const CSCC_Stream_CacheEntry&) = delete;
	CSCC_Stream_CacheEntry& operator=(const CSCC_Stream_CacheEntry&) = delete;

	bool IsValid() const { return m_pData != nullptr; }
	bool IsComplete() const { return m_Filled.load() >= m_Total; }
	int GetFrameBytes() const;
	// Decodes toward requested + _Extra bytes (whole frames). Blocking fills the rest
	// of the wave at once, waiting for the codec when it has no data yet. True when
	// the entry is complete. The caller holds the entry's read lock.
	bool Fill(int _Extra, bool _bBlocking);
};

// The stream thread and the bookkeeping of streamed voices and cached waves.
class CSCC_StreamContext : public MRTC_Thread_Core
{
public:
	MRTC_CriticalSection m_VoiceLock;     // the active ring and the closed list
	MRTC_CriticalSection m_ReferenceLock; // clearing references to voices
	MRTC_Event m_WakeEvent;
	MRTC_CriticalSection m_CacheLock;     // creating, attaching and destroying cache entries
	CSCC_WaveHeap m_Heap;
	std::vector<CSCC_Stream_UsageInfoEntry*> m_lpUsage;              // owned; the usage order when sorted
	std::unordered_map<int32, CSCC_Stream_UsageInfoEntry*> m_UsageHash; // by wave ID
	std::vector<CSCC_StreamedVoiceInfo*> m_lpClosed;                 // waiting for deletion
	std::vector<CSCC_StreamedVoiceInfo*> m_lpOpen;                   // owned; every open voice
	std::vector<CSCC_StreamedVoiceInfo*> m_lpActive;                 // the ring the thread fills
	int32 m_iActive;                                                 // where the next round starts
	CSoundContextCoreStreaming* m_pOwner;

	// The figures of the usage order, fixed for one sort.
	class CUsageKey
	{
	public:
		int32 m_nUsers;
		bool m_bPrecache; // wave-ID flag "marked for precache"
		fp64 m_Score;
		fp64 m_LastUse;
	};
	// True when _A is evicted before _B: fewer users; then not marked for precache;
	// then the lower score; then the earlier last use.
	static bool UsageBefore(const CUsageKey& _A, const CUsageKey& _B);

	// The heap is made; the thread starts (user value 0, 64 KB stack, priority 0xA000).
	explicit CSCC_StreamContext(CSoundContextCoreStreaming* _pOwner);
	// Stops the thread; deletes every voice, cache entry and usage entry.
	~CSCC_StreamContext() override;

	int Thread_Main() override;
	// One round: every voice of the active ring is served once for a refresh period.
	void Round();

	fp64 GetTime();
	CSCC_Stream_UsageInfoEntry* FindUsage(int _WaveID);
	CSCC_Stream_UsageInfoEntry* GetUsage(int _WaveID, const CWaveData& _Format, int _Size);
	// Decays every score once, then sorts the usage list by UsageBefore.
	void SortUsage();
	// Clears every reference to the entry under the cache lock, then destroys it.
	void DestroyCacheEntry(CSCC_Stream_CacheEntry* _pEntry);
	// The voice's cache entry with its read lock taken, or null.
	CSCC_Stream_CacheEntry* ReadLockCacheEntry(CSCC_StreamedVoiceInfo* _pVoice);
	void AddActive(CSCC_StreamedVoiceInfo* _pVoice);
	void RemoveActive(CSCC_StreamedVoiceInfo* _pVoice);
	bool IsActive(CSCC_StreamedVoiceInfo* _pVoice);
	// Unlinks the voice from every list and deletes it.
	void DeleteVoice(CSCC_StreamedVoiceInfo* _pVoice);

private:
	// Serves one voice for _Seconds; a fault of its data feeds it silence instead.
	void ServeVoice(CSCC_StreamedVoiceInfo* _pVoice, fp32 _Seconds);
};

class CSoundContextCoreStreaming : public CSoundContextCoreDualStream, public MRTC_Thread_Core
{
	MRTC_DECLARE;

public:
	std::unique_ptr<CSCC_StreamContext> m_pStreamContext;
	MRTC_ReadWriteLock m_StreamThreadLock; // taken by the back end while it creates the streaming thread
	fp32 m_RefreshPeriod;                  // seconds each fill reaches ahead

	// The stream context's thread starts here; the back end starts the streaming thread.
	explicit CSoundContextCoreStreaming(CSC_ThreadClock* _pClock = nullptr);
	~CSoundContextCoreStreaming() override;

	void Create(CStr _Params) override;
	void Init(int _nVoices) override;
	// Stops the dual-stream thread, the stream thread and the streaming thread.
	void KillThreads() override;
	// Deletes the closed voices no reader holds; then the dual-stream refresh.
	void Refresh() override;
	void Wave_Precache(int _WaveID) override;
	void Wave_PrecacheBegin(int _Value) override;
	void Wave_PrecacheEnd() override;
	// Drops the cache and usage entries of waves no voice plays; then the core's flush.
	void Wave_PrecacheFlush() override;
	void OnRefresh(int _Context) override;
	void OnBusy(int _Context) override;

	// Opens a streamed voice of the wave; null when preparing its source raised (the
	// fault is recorded). _Pitch must be positive and below 8; the handler is not
	// owned and must outlive the voice.
	virtual CSCC_StreamedVoiceInfo* StreamedVoice_Open(int _WaveID, bool _bLoop, fp32 _Pitch, bool _bPrefill,
		CSCC_SampleHandler* _pHandler);
	// Registers the wave in the usage statistics.
	virtual void StreamedVoice_Precache(int _WaveID);
	// Hands the voice over for deletion by a later Refresh; it refuses new readers.
	virtual void StreamedVoice_Close(CSCC_StreamedVoiceInfo* _pVoice);
	// The back end refreshes its streamed buffers (on the streaming thread).
	virtual void UpdateVoices() = 0;

	// The streaming thread: UpdateVoices every refresh period x 0.2 until stopped.
	int Thread_Main() override;
	MRTC_CriticalSection* GetDeleteVioceInfoLock() { return &m_pStreamContext->m_ReferenceLock; }

protected:
	// The voice's source: a cache entry (no stream returned) or an opened codec stream
	// of its own; nothing when the wave cannot be opened or placed.
	spCSCC_CodecStream PrepareSource(CSCC_StreamedVoiceInfo* _pVoice, bool _bPrefill);
};

#endif
