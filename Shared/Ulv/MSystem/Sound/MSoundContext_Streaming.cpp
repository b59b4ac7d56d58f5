// The streaming layer: streamed voices, the shared wave cache on its own heap, the
// usage order that picks what is evicted, and the stream thread that fills ahead.
#include "Sound/MSoundContext_Streaming.h"

#include "Sound/MWaveContext.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <cstring>

// Feeds streamed voices either from a shared cache entry that holds the whole decoded wave or from
// a codec stream of the voice's own. StreamedVoice_Open picks the source in PrepareSource,
// evicting lower-ranked waves if that makes room, and puts an unfinished voice in the active ring;
// the stream thread's Round then lets ServeVoice decode ahead for it. StreamedVoice_Close only
// marks and queues a voice, and Refresh deletes it once no reader is left. m_VoiceLock may be
// taken inside m_CacheLock but not the other way round, or two threads could wait for each other.
MRTC_IMPLEMENT_UNREGISTERED(CSoundContextCoreStreaming, CSoundContextCoreDualStream);

namespace
{
// Records a worker's exception as corrupt data: file faults as 2, others as 1.
void RecordCorrupt(const CCException& _Ex)
{
	CDiskUtil::AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Ex) ? 2 : 1);
}
} // namespace

// ---------------------------------------------------------------------------------
// Wave heap
// ---------------------------------------------------------------------------------
CSCC_WaveHeap::CSCC_WaveHeap(umint _Size)
{
	// The chunk comes through this class's AllocHeap, so it is added only now that the
	// object is complete.
	InitStatic(_Size, false);
}

CSCC_WaveHeap::~CSCC_WaveHeap()
{
	// Destroy must run in this destructor, while virtual calls still reach this class's FreeHeap;
	// in the base destructor they no longer would.
	Destroy();
}

void* CSCC_WaveHeap::AllocHeap(umint _Size, bool)
{
	return MRTC_GetMemoryManager()->AllocAlign(_Size, 64);
}

void CSCC_WaveHeap::FreeHeap(void* _pMem)
{
	MRTC_GetMemoryManager()->Free(_pMem);
}

bool CSCC_WaveHeap::HeapCommit(void*, umint, bool)
{
	MRTC_AssertReport("Must not use this heap with virtual memory");
	return false;
}

// ---------------------------------------------------------------------------------
// Cached blocks move only while their entry is write-locked.
// ---------------------------------------------------------------------------------
void CSCC_Stream_WaveData::PreMoveObject(uint32&)
{
	// The write lock is held from here until PostMoveObject, so nobody reads the block during the
	// move. A thread that calls Defrag must hold no read lock on an entry, or it would wait for
	// itself.
	m_pEntry->m_Lock.WriteLock();
}

void CSCC_Stream_WaveData::MoveObject(void* _pNewLocation)
{
	CDA_Defraggable::MoveObject(_pNewLocation);
	m_pEntry->m_pData = this;
}

void CSCC_Stream_WaveData::PostMoveObject(uint32)
{
	m_pEntry->m_Lock.WriteUnlock();
}

// ---------------------------------------------------------------------------------
// Usage entries
// ---------------------------------------------------------------------------------
CSCC_Stream_UsageInfoEntry::CSCC_Stream_UsageInfoEntry(int _WaveID, fp64 _Now)
	: m_WaveID(_WaveID), m_Size(0), m_pCacheEntry(nullptr), m_LastUse(_Now), m_LastDecay(_Now), m_Score(0.0), m_nUsers(0)
{
}

void CSCC_Stream_UsageInfoEntry::MarkUsed(fp64 _Now)
{
	MRTC_ScopedLock Lock(m_Lock);
	// One use adds a point and a user. The point fades in Decay, but the user counts until
	// Release, so each MarkUsed needs exactly one Release.
	m_Score += 1.0;
	m_nUsers++;
	m_LastUse = _Now;
}

void CSCC_Stream_UsageInfoEntry::Release()
{
	MRTC_ScopedLock Lock(m_Lock);
	m_nUsers--;
}

void CSCC_Stream_UsageInfoEntry::Decay(fp64 _Now)
{
	MRTC_ScopedLock Lock(m_Lock);
	// The score loses 0.2 a second and stops at 0: a score of 2 is 1 after five seconds and 0
	// after ten.
	m_Score = std::max(0.0, m_Score - (_Now - m_LastDecay) * 0.2);
	m_LastDecay = _Now;
}

// ---------------------------------------------------------------------------------
// Cache entries
// ---------------------------------------------------------------------------------
CSCC_Stream_CacheEntry::CSCC_Stream_CacheEntry(CSCC_StreamContext* _pContext, CSCC_Stream_UsageInfoEntry* _pUsage,
	int _Total, spCSCC_CodecStream _spStream)
	: m_Filled(0), m_Total(_Total), m_Requested(0), m_pData(nullptr), m_pContext(_pContext), m_pUsage(_pUsage),
	  m_spStream(_spStream)
{
	// The samples lie in the wave heap right behind the block's own record. PrepareSource checks
	// IsValid before it publishes the entry.
	m_pData = new (&_pContext->m_Heap, unsigned(_Total)) CSCC_Stream_WaveData(this);
}

CSCC_Stream_CacheEntry::~CSCC_Stream_CacheEntry()
{
	// Readers have to be gone before the samples are freed, so the lock is closed first. The codec
	// stream goes next, under the lock that Fill holds while decoding into the block.
	m_Lock.Close();
	{
		MRTC_ScopedLock Lock(m_StreamLock);
		m_spStream = nullptr;
	}
	delete m_pData;
	m_pData = nullptr;
}

int CSCC_Stream_CacheEntry::GetFrameBytes() const
{
	const CWaveData& Format = m_pUsage->m_Format;
	// A sample size of 2 with two channels gives 4. The minimum of 1 keeps the divisions in Fill
	// and ServeVoice valid for an unset format.
	return std::max(1, Format.GetSampleSize() * Format.GetChannels());
}

bool CSCC_Stream_CacheEntry::Fill(int _Extra, bool _bBlocking)
{
	// Returns true once the whole wave is in memory. The stream lock is held throughout, so one
	// thread at a time decodes into the entry and the local copy of m_Filled stays right.
	MRTC_ScopedLock StreamLock(m_StreamLock);
	int Filled = m_Filled.load();
	if (Filled >= m_Total)
		return true;
	if (!m_spStream || !m_spStream->m_spCodec)
		return false;
	const int FrameBytes = GetFrameBytes();
	int Target = m_Total;
	if (!_bBlocking)
	{
		// The goal is _Extra bytes beyond what was requested, capped at the wave's size and cut to
		// whole frames unless it is the end. Requested 1000 plus 501 extra with 4-byte frames
		// gives 1500. The sum is done in 64 bits so it cannot overflow.
		Target = int(std::min(int64(m_Total), int64(m_Requested.load()) + int64(std::max(0, _Extra))));
		if (Target < m_Total)
			Target = (Target / FrameBytes) * FrameBytes;
	}
	CSCC_Codec* pCodec = m_spStream->m_spCodec.Get();
	while (Filled < Target)
	{
		void* pWrite = m_pData->GetData() + Filled;
		int Bytes = Target - Filled;
		bool bProduced = false;
		const bool bOk = pCodec->GetData(&pWrite, &Bytes, false, &bProduced);
		// GetData leaves in Bytes what it did not deliver, so the difference is what arrived.
		const int Got = (Target - Filled) - Bytes;
		if (Got > 0)
		{
			// The count rises only after the bytes are written, so a reader that stays below
			// m_Filled sees finished samples.
			MRTC_ScopedLock FillLock(m_FillLock);
			Filled += Got;
			m_Filled = Filled;
		}
		if (!bOk)
		{
			MRTC_Trace("Warning, m_spCodecStream->m_spCodec->GetData() returning false\n");
			// The codec ended before the size its wave claims: the rest is silence, so the
			// entry completes instead of being asked again on every round.
			void* pRest = m_pData->GetData() + Filled;
			// One-byte samples are filled with 127 and wider ones with 0; what was decoded before
			// the codec ended is kept.
			memset(pRest, m_pUsage->m_Format.GetSampleSize() == 1 ? 127 : 0, size_t(m_Total - Filled));
			MRTC_ScopedLock FillLock(m_FillLock);
			Filled = m_Total;
			m_Filled = Filled;
			break;
		}
		// With no data at hand a non-blocking call leaves the rest to a later round, while a
		// blocking one sleeps a millisecond and asks again.
		if (!bProduced || Got <= 0)
		{
			if (!_bBlocking)
				break;
			MRTC_SystemInfo::OS_Sleep(1);
		}
	}
	return Filled >= m_Total;
}

// ---------------------------------------------------------------------------------
// Stream context
// ---------------------------------------------------------------------------------
bool CSCC_StreamContext::UsageBefore(const CUsageKey& _A, const CUsageKey& _B)
{
	// What sorts first is evicted first: fewer users, then waves not marked for precaching, then
	// the lower score, then the older last use. An idle wave with score 5 thus goes before a
	// playing one with score 1.
	if (_A.m_nUsers != _B.m_nUsers)
		return _A.m_nUsers < _B.m_nUsers;
	if (_A.m_bPrecache != _B.m_bPrecache)
		return !_A.m_bPrecache;
	if (_A.m_Score != _B.m_Score)
		return _A.m_Score < _B.m_Score;
	return _A.m_LastUse < _B.m_LastUse;
}

CSCC_StreamContext::CSCC_StreamContext(CSoundContextCoreStreaming* _pOwner) : m_iActive(0), m_pOwner(_pOwner)
{
	// The thread may run before this constructor returns, so the owner's clock and refresh period
	// must already be set.
	Thread_Create(nullptr, 0x10000, 0xA000);
}

CSCC_StreamContext::~CSCC_StreamContext()
{
	// The thread stops before the lists it walks are torn down. Closed voices are still in
	// m_lpOpen, so deleting that list covers them once, and m_lpClosed is merely cleared.
	Thread_Destroy();
	// Voices first: each gives back its user of a usage entry.
	for (CSCC_StreamedVoiceInfo* pVoice : m_lpOpen)
		delete pVoice;
	m_lpOpen.clear();
	m_lpClosed.clear();
	m_lpActive.clear();
	for (CSCC_Stream_UsageInfoEntry* pUsage : m_lpUsage)
	{
		delete pUsage->m_pCacheEntry;
		delete pUsage;
	}
	m_lpUsage.clear();
	m_UsageHash.clear();
}

fp64 CSCC_StreamContext::GetTime()
{
	return m_pOwner->GetThreadClock()->GetTime();
}

int CSCC_StreamContext::Thread_Main()
{
	while (!Thread_IsStopping())
	{
		// With the initial period of 0.2 s a round comes every 0.04 s, or sooner when
		// StreamedVoice_Open pulses the event.
		m_pOwner->GetThreadClock()->Wait(this, &m_WakeEvent, m_pOwner->m_RefreshPeriod * 0.2f);
		if (Thread_IsStopping())
			break;
		try
		{
			Round();
		}
		catch (const CCException& _Ex)
		{
			RecordCorrupt(_Ex);
		}
	}
	return 0;
}

void CSCC_StreamContext::Round()
{
	// Every voice of the ring is held by its read lock while it is served, so it
	// cannot be deleted; the voice lock itself is not held while serving.
	std::vector<CSCC_StreamedVoiceInfo*> lpServe;
	{
		MRTC_ScopedLock Lock(m_VoiceLock);
		const int n = int(m_lpActive.size());
		for (int k = 0; k < n; k++)
		{
			CSCC_StreamedVoiceInfo* pVoice = m_lpActive[size_t((m_iActive + k) % n)];
			// A closed voice refuses the read lock and is left out of this round.
			if (pVoice->m_VoiceLock.ReadLock())
				lpServe.push_back(pVoice);
		}
		m_iActive = 0;
	}
	// Serving works on a copy of the ring, so ServeVoice can call RemoveActive without disturbing
	// this loop.
	for (CSCC_StreamedVoiceInfo* pVoice : lpServe)
	{
		ServeVoice(pVoice, m_pOwner->m_RefreshPeriod);
		pVoice->m_VoiceLock.ReadUnlock();
	}
}

void CSCC_StreamContext::ServeVoice(CSCC_StreamedVoiceInfo* _pVoice, fp32 _Seconds)
{
	try
	{
		// The entry stays read-locked for the whole pass, so it is neither moved nor deleted while
		// it is being filled.
		CSCC_Stream_CacheEntry* pEntry = ReadLockCacheEntry(_pVoice);
		MRTC_ReadLockHold Hold(pEntry ? &pEntry->m_Lock : nullptr);
		const CWaveData Format = _pVoice->GetFormat();
		const int FrameBytes = _pVoice->GetFrameBytes();
		// Bytes the voice uses up in _Seconds: 4-byte frames at a rate of 44100 over 0.2 s make
		// 35280.
		const int Extra = int(fp32(FrameBytes) * _pVoice->m_Rate * _Seconds);

		if (!pEntry && !_pVoice->m_spStream)
		{
			// No source yet (or the cache entry was evicted): a stream of its own, from
			// where the voice stands in the wave.
			spCSCC_CodecStream spStream = m_pOwner->GetWaveContext()->OpenStream(_pVoice->m_WaveID);
			if (spStream)
			{
				_pVoice->EmptyRing();
				int Size = 0;
				if (_pVoice->m_pUsage)
				{
					MRTC_ScopedLock Lock(_pVoice->m_pUsage->m_Lock);
					Size = _pVoice->m_pUsage->m_Size;
				}
				// The played count runs on through loops, so the remainder gives the place in the
				// wave: 50000 bytes played of a 40000-byte wave with 4-byte frames resumes at
				// frame 2500. The size test also avoids a division by zero.
				if (Size > 0 && _pVoice->m_BytesPlayed.load() > 0)
					spStream->m_spCodec->SeekData(int((_pVoice->m_BytesPlayed.load() % uint64(Size)) / uint64(FrameBytes)));
				MRTC_ScopedLock Lock(_pVoice->m_StreamLock);
				_pVoice->m_spStream = spStream;
			}
		}

		if (pEntry)
		{
			{
				// An entry made for a prefilled voice has no stream yet, so it is opened here, on
				// the stream thread. The lock is released before Fill, and if opening fails the
				// voice stays in the ring and the next round tries again.
				MRTC_ScopedLock Lock(pEntry->m_StreamLock);
				if (!pEntry->m_spStream && !pEntry->IsComplete())
				{
					pEntry->m_spStream = m_pOwner->GetWaveContext()->OpenStream(_pVoice->m_WaveID);
					if (pEntry->m_spStream && pEntry->m_Filled.load() > 0)
						pEntry->m_spStream->m_spCodec->SeekData(pEntry->m_Filled.load() / FrameBytes);
				}
			}
			// Fill's goal, worked out beforehand. Fill rounds down to whole frames, which is why
			// the test below allows one frame less.
			const int Wanted = int(std::min(int64(pEntry->m_Total), int64(pEntry->m_Requested.load()) + Extra));
			const bool bComplete = pEntry->Fill(Extra, false);
			// A complete entry needs no codec and its voice no more rounds. Other voices on the
			// same entry leave the ring in their own turn.
			if (bComplete)
			{
				{
					MRTC_ScopedLock Lock(pEntry->m_StreamLock);
					pEntry->m_spStream = nullptr;
				}
				RemoveActive(_pVoice);
			}
			if (bComplete || pEntry->m_Filled.load() >= Wanted - FrameBytes)
				_pVoice->m_bPrefill = false;
		}
		else if (_pVoice->m_spStream && !Format.GetNative())
		{
			bool bReady = false;
			_pVoice->FillRing(Extra, true, &bReady);
			// The second limit is for a voice whose Extra exceeds what the ring can hold; without
			// it the prefill would not end.
			const int Held = _pVoice->GetRingHeld();
			if (Held >= Extra - FrameBytes || Held >= CSCC_StreamedVoiceInfo::RING_MAX - FrameBytes)
				_pVoice->m_bPrefill = false;
		}
	}
	catch (const CCException& _Ex)
	{
		// One damaged wave stops only its own voice: it is fed silence from now on.
		RecordCorrupt(_Ex);
		_pVoice->m_bFailed = true;
		_pVoice->m_bPrefill = false;
		RemoveActive(_pVoice);
	}
}

CSCC_Stream_UsageInfoEntry* CSCC_StreamContext::FindUsage(int _WaveID)
{
	auto It = m_UsageHash.find(_WaveID);
	return It == m_UsageHash.end() ? nullptr : It->second;
}

CSCC_Stream_UsageInfoEntry* CSCC_StreamContext::GetUsage(int _WaveID, const CWaveData& _Format, int _Size)
{
	CSCC_Stream_UsageInfoEntry* pUsage = FindUsage(_WaveID);
	if (!pUsage)
	{
		// List and hash must name the same entries: the list carries the eviction order, the hash
		// finds a wave by its ID.
		pUsage = new CSCC_Stream_UsageInfoEntry(_WaveID, GetTime());
		m_lpUsage.push_back(pUsage);
		m_UsageHash[_WaveID] = pUsage;
	}
	// Voices of the wave read the format on other threads: it changes only when an
	// opened codec reports another one, and only while no cached data depends on it.
	MRTC_ScopedLock Lock(pUsage->m_Lock);
	if (!pUsage->m_pCacheEntry && (pUsage->m_Format.m_A != _Format.m_A || pUsage->m_Format.m_B != _Format.m_B ||
									  pUsage->m_Size != _Size))
	{
		pUsage->m_Format = _Format;
		pUsage->m_Size = _Size;
	}
	return pUsage;
}

void CSCC_StreamContext::SortUsage()
{
	// Scores are decayed once, before the sort, so that the sort compares fixed values.
	const fp64 Now = GetTime();
	CWaveContext* pWC = m_pOwner->GetWaveContext();
	std::vector<std::pair<CUsageKey, CSCC_Stream_UsageInfoEntry*>> lKeyed;
	lKeyed.reserve(m_lpUsage.size());
	for (CSCC_Stream_UsageInfoEntry* pUsage : m_lpUsage)
	{
		pUsage->Decay(Now);
		MRTC_ScopedLock Lock(pUsage->m_Lock);
		// The keys are copies taken under each entry's lock, so a use or release during the sort
		// cannot make the comparisons contradict each other.
		CUsageKey Key;
		Key.m_nUsers = pUsage->m_nUsers;
		Key.m_bPrecache = (pWC->GetWaveIDFlag(pUsage->m_WaveID) & CWC_WAVEIDFLAGS_PRECACHE) != 0;
		Key.m_Score = pUsage->m_Score;
		Key.m_LastUse = pUsage->m_LastUse;
		lKeyed.push_back({Key, pUsage});
	}
	std::stable_sort(lKeyed.begin(), lKeyed.end(),
		[](const auto& _A, const auto& _B) { return UsageBefore(_A.first, _B.first); });
	for (size_t i = 0; i < lKeyed.size(); i++)
		m_lpUsage[i] = lKeyed[i].second;
}

void CSCC_StreamContext::DestroyCacheEntry(CSCC_Stream_CacheEntry* _pEntry)
{
	// Wave_PrecacheFlush passes the entry of a wave without asking whether it has one, so null is
	// accepted.
	if (!_pEntry)
		return;
	{
		// The references go first, under the lock that ReadLockCacheEntry needs, so no new reader
		// can find the entry. The deletion comes after the lock is released, so waiting for
		// readers does not block other users of m_CacheLock.
		MRTC_ScopedLock Lock(m_CacheLock);
		for (CSCC_StreamedVoiceInfo* pVoice : m_lpOpen)
			if (pVoice->m_pCacheEntry == _pEntry)
			{
				pVoice->m_pCacheEntry = nullptr;
				// A voice that still plays gets a stream of its own at the next round.
				AddActive(pVoice);
			}
		if (_pEntry->m_pUsage && _pEntry->m_pUsage->m_pCacheEntry == _pEntry)
			_pEntry->m_pUsage->m_pCacheEntry = nullptr;
	}
	// Readers that took the entry before the references went are waited for.
	delete _pEntry;
}

CSCC_Stream_CacheEntry* CSCC_StreamContext::ReadLockCacheEntry(CSCC_StreamedVoiceInfo* _pVoice)
{
	// The pointer is read and the entry locked under one lock; otherwise DestroyCacheEntry could
	// delete the entry between the two steps.
	MRTC_ScopedLock Lock(m_CacheLock);
	CSCC_Stream_CacheEntry* pEntry = _pVoice->m_pCacheEntry;
	if (pEntry && !pEntry->m_Lock.ReadLock())
		return nullptr;
	return pEntry;
}

void CSCC_StreamContext::AddActive(CSCC_StreamedVoiceInfo* _pVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	// The flag mirrors membership in the ring and changes with it under the lock, so adding a
	// voice twice leaves a single place.
	if (_pVoice->m_bInActiveRing)
		return;
	_pVoice->m_bInActiveRing = true;
	m_lpActive.push_back(_pVoice);
}

void CSCC_StreamContext::RemoveActive(CSCC_StreamedVoiceInfo* _pVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (!_pVoice->m_bInActiveRing)
		return;
	_pVoice->m_bInActiveRing = false;
	m_lpActive.erase(std::remove(m_lpActive.begin(), m_lpActive.end(), _pVoice), m_lpActive.end());
}

bool CSCC_StreamContext::IsActive(CSCC_StreamedVoiceInfo* _pVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	return _pVoice->m_bInActiveRing;
}

void CSCC_StreamContext::DeleteVoice(CSCC_StreamedVoiceInfo* _pVoice)
{
	{
		// The voice must be closed and idle. It leaves the three lists first, so that Round cannot
		// pick it up again; RemoveActive takes this same lock once more, so it has to be
		// re-enterable.
		MRTC_ScopedLock Lock(m_VoiceLock);
		RemoveActive(_pVoice);
		m_lpClosed.erase(std::remove(m_lpClosed.begin(), m_lpClosed.end(), _pVoice), m_lpClosed.end());
		m_lpOpen.erase(std::remove(m_lpOpen.begin(), m_lpOpen.end(), _pVoice), m_lpOpen.end());
	}
	{
		MRTC_ScopedLock CacheLock(m_CacheLock);
		_pVoice->m_pCacheEntry = nullptr;
	}
	{
		// Whoever keeps a pointer to the voice clears it under this lock.
		MRTC_ScopedLock Lock(m_ReferenceLock);
	}
	// Passing through m_ReferenceLock waited for a thread that was still inside it, so the voice
	// is deleted only afterwards.
	delete _pVoice;
}

// ---------------------------------------------------------------------------------
// The streaming context
// ---------------------------------------------------------------------------------
CSoundContextCoreStreaming::CSoundContextCoreStreaming(CSC_ThreadClock* _pClock)
	: CSoundContextCoreDualStream(_pClock), m_RefreshPeriod(0.2f)
{
	// Created in the body rather than the initialiser list because its thread starts at once and
	// reads the clock and m_RefreshPeriod.
	m_pStreamContext.reset(new CSCC_StreamContext(this));
}

CSoundContextCoreStreaming::~CSoundContextCoreStreaming()
{
	// Every thread ends before the stream context goes, since the threads use its voices, entries
	// and locks.
	KillThreads();
	m_pStreamContext.reset();
}

void CSoundContextCoreStreaming::Create(CStr)
{
}

void CSoundContextCoreStreaming::Init(int _nVoices)
{
	CSoundContextCoreDualStream::Init(_nVoices);
}

void CSoundContextCoreStreaming::KillThreads()
{
	CSoundContextCoreDualStream::KillThreads();
	if (m_pStreamContext)
		m_pStreamContext->Thread_Destroy();
	MRTC_Thread_Core::Thread_Destroy();
}

int CSoundContextCoreStreaming::Thread_Main()
{
	// Init does not start this loop; it runs once the context's own thread is created, and then
	// calls UpdateVoices after each wait.
	while (!Thread_IsStopping())
	{
		GetThreadClock()->Wait(this, nullptr, m_RefreshPeriod * 0.2f);
		if (Thread_IsStopping())
			break;
		try
		{
			UpdateVoices();
		}
		catch (const CCException& _Ex)
		{
			RecordCorrupt(_Ex);
		}
	}
	return 0;
}

// Decides between cache and stream. A returned stream becomes the voice's own. Null means that the
// voice was given a cache entry or that it has no source yet, in which case ServeVoice opens a
// stream for it on a later round.
spCSCC_CodecStream CSoundContextCoreStreaming::PrepareSource(CSCC_StreamedVoiceInfo* _pVoice, bool _bPrefill)
{
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	const int WaveID = _pVoice->m_WaveID;
	const fp64 Now = Ctx.GetTime();

	// 1. A wave in the cache serves the voice from there.
	CSCC_Stream_UsageInfoEntry* pUsage = Ctx.FindUsage(WaveID);
	{
		MRTC_ScopedLock Lock(Ctx.m_CacheLock);
		if (pUsage && pUsage->m_pCacheEntry)
		{
			pUsage->MarkUsed(Now);
			_pVoice->m_pUsage = pUsage;
			_pVoice->m_pCacheEntry = pUsage->m_pCacheEntry;
			return nullptr;
		}
	}

	// 2. A stream of the wave, unless the thread is to open it.
	spCSCC_CodecStream spStream;
	// Opening a wave here keeps the caller waiting; a prefilled voice avoids that and takes its
	// format from the loaded wave data instead.
	if (!_bPrefill)
	{
		spStream = GetWaveContext()->OpenStream(WaveID);
		if (!spStream)
			return nullptr;
	}

	// 3. The wave's usage entry and format.
	CWaveData Format;
	uint64 Size;
	if (spStream && spStream->m_spCodec)
	{
		Format = spStream->m_spCodec->m_Format;
		Size = spStream->m_spCodec->GetDecodedSize();
	}
	else
	{
		GetWaveContext()->GetWaveLoadedData(WaveID, Format);
		Size = Format.GetDecodedSize();
	}
	// The usage entry stores an int, so a larger size is clamped; the next step still compares the
	// full 64-bit value.
	pUsage = Ctx.GetUsage(WaveID, Format, int(std::min(Size, uint64(0x7FFFFFFF))));
	_pVoice->m_pUsage = pUsage;
	// Counting this use before any sort gives the wave a user, so waves that nobody plays rank
	// below it and may be evicted.
	pUsage->MarkUsed(Now);

	// 4. A wave of a quarter of the heap or more always streams.
	if (Size == 0 || Size >= uint64(CSCC_WaveHeap::WAVEHEAP_SIZE / 4))
		return spStream;

	// 5. Waves ranked above this one are not evicted for it.
	const int Needed = int(Size) + 128;
	if (Ctx.m_Heap.GetFreeMem() < Needed)
	{
		Ctx.SortUsage();
		// Adds up what could be freed before anything is destroyed. With 30000 bytes free, 50000
		// in lower-ranked entries and 100128 needed, the voice streams and no entry is lost for
		// nothing.
		int64 Evictable = 0;
		for (CSCC_Stream_UsageInfoEntry* p : Ctx.m_lpUsage)
		{
			if (p == pUsage)
				break;
			if (p->m_pCacheEntry)
				Evictable += p->m_pCacheEntry->m_Total;
		}
		if (Ctx.m_Heap.GetFreeMem() + Evictable < Needed)
			return spStream;
	}

	// 6. Evict in usage order until the bytes are free.
	while (Ctx.m_Heap.GetFreeMem() < Needed)
	{
		Ctx.SortUsage();
		// The first entry in the fresh order that has cached data goes. This wave cannot pick
		// itself, as it has no cache entry yet.
		CSCC_Stream_CacheEntry* pVictim = nullptr;
		for (CSCC_Stream_UsageInfoEntry* p : Ctx.m_lpUsage)
			if (p->m_pCacheEntry)
			{
				pVictim = p->m_pCacheEntry;
				break;
			}
		if (!pVictim)
			break;
		Ctx.DestroyCacheEntry(pVictim);
	}

	// 7. Free but split: compact the heap.
	if (Ctx.m_Heap.GetLargestFreeMem() < Needed)
	{
		// Enough bytes can be free without lying together: two gaps of 60000 cannot take 100128.
		// If compacting does not help, null is returned and the stream thread opens a stream for
		// the voice.
		const fp64 Start = MRTC_GetTimeSeconds();
		Ctx.m_Heap.Defrag();
		const fp64 Ms = (MRTC_GetTimeSeconds() - Start) * 1000.0;
		MRTC_Trace("%s %0.2f ms\n", "Waveheap defrag time", Ms);
		if (Ctx.m_Heap.GetLargestFreeMem() < Needed)
			return nullptr;
	}

	// 8. The cache entry, filled from the opened stream by the thread.
	CSCC_Stream_CacheEntry* pEntry = new CSCC_Stream_CacheEntry(&Ctx, pUsage, int(Size), spStream);
	if (!pEntry->IsValid())
	{
		delete pEntry;
		return nullptr;
	}
	// The entry is published to the usage record and the voice only when it is complete as an
	// object, both under one lock, so the stream thread sees either no entry or a usable one.
	MRTC_ScopedLock Lock(Ctx.m_CacheLock);
	pUsage->m_pCacheEntry = pEntry;
	_pVoice->m_pCacheEntry = pEntry;
	return nullptr;
}

CSCC_StreamedVoiceInfo* CSoundContextCoreStreaming::StreamedVoice_Open(int _WaveID, bool _bLoop, fp32 _Pitch, bool _bPrefill,
	CSCC_SampleHandler* _pHandler)
{
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	CSCC_StreamedVoiceInfo* pVoice = new CSCC_StreamedVoiceInfo(&Ctx, _WaveID, _bLoop, _Pitch, _bPrefill, _pHandler);
	try
	{
		pVoice->m_spStream = PrepareSource(pVoice, _bPrefill);
	}
	catch (const CCException& _Ex)
	{
		RecordCorrupt(_Ex);
		// The voice is in no list yet, so a plain delete is enough here, without DeleteVoice.
		delete pVoice;
		return nullptr;
	}
	const CWaveData Format = pVoice->GetFormat();
	pVoice->m_Rate = fp32(Format.GetRate()) * _Pitch;

	bool bComplete = false;
	{
		MRTC_ScopedLock Lock(Ctx.m_CacheLock);
		CSCC_Stream_CacheEntry* pEntry = pVoice->m_pCacheEntry;
		if (pEntry)
		{
			bComplete = pEntry->IsComplete();
			// One refresh period in bytes: 44100 frames a second of 4 bytes for 0.2 s are 35280.
			// An entry that already holds more needs no prefill.
			const fp32 Period = pVoice->m_Rate * fp32(pVoice->GetFrameBytes()) * m_RefreshPeriod;
			if (bComplete || fp32(pEntry->m_Filled.load()) > Period)
				pVoice->m_bPrefill = false;
		}
	}
	{
		MRTC_ScopedLock Lock(Ctx.m_VoiceLock);
		// A voice on a complete entry needs no decoding and stays out of the ring. For others the
		// pulse starts a round at once instead of after the wait.
		if (!bComplete)
		{
			Ctx.AddActive(pVoice);
			Ctx.m_WakeEvent.Pulse();
		}
		Ctx.m_lpOpen.push_back(pVoice);
	}
	return pVoice;
}

void CSoundContextCoreStreaming::StreamedVoice_Precache(int _WaveID)
{
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	// Precaching here only creates the usage record with format and size; it decodes nothing, and
	// a wave already known stays as it is.
	if (Ctx.FindUsage(_WaveID))
		return;
	CWaveData Format;
	GetWaveContext()->GetWaveLoadedData(_WaveID, Format);
	Ctx.GetUsage(_WaveID, Format, int(std::min(Format.GetDecodedSize(), uint64(0x7FFFFFFF))));
}

void CSoundContextCoreStreaming::StreamedVoice_Close(CSCC_StreamedVoiceInfo* _pVoice)
{
	if (!_pVoice)
		return;
	// Closing comes before queueing, so the stream thread takes no new read lock on the voice.
	// Call this once per voice: queued twice, it would also be deleted twice by Refresh.
	_pVoice->m_VoiceLock.SetClosed();
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	MRTC_ScopedLock Lock(Ctx.m_VoiceLock);
	Ctx.m_lpClosed.push_back(_pVoice);
}

void CSoundContextCoreStreaming::Refresh()
{
	// A closed voice refuses new readers, so one found idle here stays idle; the
	// deletion itself runs without the voice lock (it takes the cache lock).
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	// Idle voices are gathered first because DeleteVoice erases from m_lpClosed, which would upset
	// the loop over it. A voice still being read waits for a later Refresh.
	std::vector<CSCC_StreamedVoiceInfo*> lpIdle;
	{
		MRTC_ScopedLock Lock(Ctx.m_VoiceLock);
		for (CSCC_StreamedVoiceInfo* pVoice : Ctx.m_lpClosed)
			if (pVoice->m_VoiceLock.IsClosedIdle())
				lpIdle.push_back(pVoice);
	}
	for (CSCC_StreamedVoiceInfo* pVoice : lpIdle)
		Ctx.DeleteVoice(pVoice);
	CSoundContextCoreDualStream::Refresh();
}

void CSoundContextCoreStreaming::Wave_Precache(int _WaveID)
{
	StreamedVoice_Precache(_WaveID);
	CSoundContextCoreDualStream::Wave_Precache(_WaveID);
}

void CSoundContextCoreStreaming::Wave_PrecacheBegin(int)
{
}

void CSoundContextCoreStreaming::Wave_PrecacheEnd()
{
	CSoundContextCoreDualStream::Wave_PrecacheEnd();
}

void CSoundContextCoreStreaming::Wave_PrecacheFlush()
{
	CSCC_StreamContext& Ctx = *m_pStreamContext;
	std::vector<CSCC_Stream_UsageInfoEntry*> lpKept;
	// Waves with users are kept because their voices hold pointers to these records. The count is
	// read in a scope of its own, so that the lock is released before the record that contains it
	// is deleted.
	for (CSCC_Stream_UsageInfoEntry* pUsage : Ctx.m_lpUsage)
	{
		int nUsers;
		{
			MRTC_ScopedLock Lock(pUsage->m_Lock);
			nUsers = pUsage->m_nUsers;
		}
		if (nUsers > 0)
		{
			lpKept.push_back(pUsage);
			continue;
		}
		Ctx.DestroyCacheEntry(pUsage->m_pCacheEntry);
		Ctx.m_UsageHash.erase(pUsage->m_WaveID);
		delete pUsage;
	}
	Ctx.m_lpUsage.swap(lpKept);
	CSoundContextCoreDualStream::Wave_PrecacheFlush();
}

// Refresh and busy notices both run the full Refresh, so closed voices are also deleted from
// there.
void CSoundContextCoreStreaming::OnRefresh(int)
{
	Refresh();
}

void CSoundContextCoreStreaming::OnBusy(int)
{
	Refresh();
}
