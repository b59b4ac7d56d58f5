// Memory diagnostics of the own-heap memory manager: debug blocks with guard bytes
// and source records, fill-pattern checks and repair, the leak report, the live
// allocation trace and the per-class usage tracking with its reports. All output
// goes through MRTC_Trace.
#include "MDA_MemoryManager.h"

#include "MDA_Vector.h"
#include "MRTC_Exception.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace
{
	// Offsets inside the 48-byte trailer of a debug block.
	enum : umint
	{
		TRAILER_GUARD = 0,   // 16 bytes of 0xFD
		TRAILER_FILE = 16,   // source-file address (8)
		TRAILER_LINE = 24,   // line (16-bit)
		TRAILER_TYPE = 26,   // block type (16-bit)
		TRAILER_SEQ = 28,    // sequence number (32-bit)
		TRAILER_PAIR = 32,   // tracking pair (two pointers)
		GUARD_FRONT = 16,    // 8 guard bytes 0xFD at block + 16
		GUARD_TAG = 24,      // tag word at block + 24: 0xBE then seven 0xFD
	};
	// FindLiveBlock reads the eight bytes before the caller's address and takes their low two bits
	// as the block kind. 0xBE & 3 is 2, so this value has to agree with MM_KIND_DEBUG, or a debug
	// block would be refused when it is freed or resized.
	const umint TAG_WORD = 0xfdfdfdfdfdfdfdbeull;
	const char* const RULE = "==========================================================================================\n";

	// Cuts the text to fit and terminates it in every case, so _DstSize must be at least 1. With a
	// size of 4, "abcdef" becomes "abc"; a null source gives an empty string.
	void CopyName(char* _pDst, umint _DstSize, const char* _pSrc)
	{
		umint n = 0;
		if (_pSrc)
			while (n + 1 < _DstSize && _pSrc[n])
			{
				_pDst[n] = _pSrc[n];
				++n;
			}
		_pDst[n] = 0;
	}

	// The grouped number form of the reports: "        %4d", "    %4d %.3d" or
	// "%4d %.3d %.3d" by magnitude.
	void Grouped(char* _pDst, umint _Size, int _v)
	{
		// Widened before the sign is turned, because the lowest int has no positive counterpart in
		// 32 bits. The leading group carries the sign for all: -1234567 prints as "  -1 234 567".
		int64 a = _v < 0 ? -int64(_v) : int64(_v);
		if (a < 1000)
			snprintf(_pDst, _Size, "        %4d", _v);
		else if (a > 999999)
			snprintf(_pDst, _Size, "%4d %.3d %.3d", _v / 1000000, int((a / 1000) % 1000), int(a % 1000));
		else
			snprintf(_pDst, _Size, "    %4d %.3d", _v / 1000, int(a % 1000));
	}

	// The group of the innermost profiling scope that has one, or "Unknown".
	const char* CurrentTrackName()
	{
		MRTC_ContextStack* pStack = MRTC_GetObjectManager()->GetContextStack();
		for (int i = pStack->m_Depth - 1; i >= 0; --i)
			if (pStack->m_lpScopes[i] && pStack->m_lpScopes[i]->m_pGroup)
				return pStack->m_lpScopes[i]->m_pGroup;
		return "Unknown";
	}

	// The names of the three innermost scopes, outermost first, joined by "->".
	void CurrentScopePath(char* _pDst, umint _Size)
	{
		MRTC_ContextStack* pStack = MRTC_GetObjectManager()->GetContextStack();
		int Depth = pStack->m_Depth;
		// At a depth of 5, First is 2 and scopes 2, 3 and 4 are joined. At a depth of 0 the loop
		// does not run and the path stays empty.
		int First = Depth > 3 ? Depth - 3 : 0;
		_pDst[0] = 0;
		umint Len = 0;
		for (int i = First; i < Depth; ++i)
		{
			// A scope without a name still keeps its place in the path, as in "A->->C".
			const char* pName = (pStack->m_lpScopes[i] && pStack->m_lpScopes[i]->m_pName) ? pStack->m_lpScopes[i]->m_pName : "";
			int n = snprintf(_pDst + Len, _Size - Len, "%s%s", (i == First) ? "" : "->", pName);
			if (n < 0)
				break;
			Len += umint(n);
			// snprintf returns the length the uncut text would have had, so Len can pass the end
			// of the buffer. Leaving here keeps the unsigned _Size - Len from wrapping to a huge
			// value on the next turn.
			if (Len >= _Size - 1)
				break;
		}
	}

	// Keeps the byte count beside the finished text, so the lines can be sorted by size after
	// formatting.
	struct SReportLine
	{
		char m_Text[512];
		int32 m_Bytes;
	};

	// Whole usage reports of every manager are serialised by this lock.
	MRTC_CriticalSection& ReportLock()
	{
		static MRTC_CriticalSection s_Lock;
		return s_Lock;
	}

	void TraceText(const char* _pText)
	{
		// The text goes in as an argument and not as the format, because leaked data and scope
		// names may contain percent signs.
		MRTC_Trace("%s", _pText);
	}
}

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
// No buckets yet: the process's own manager is built before anything may allocate,
// so the buckets come with the first record (TrackFind).
NMemMgr::CMemTrackHash::CMemTrackHash()
{
}

bool NMemMgr::CMemTrackHash::IsSame(const void* _pObjKey, const void* _pKey)
{
	// Different names can share one CRC32, so the text decides the match. GetHash has to run over
	// the same characters, or equal names could land in different buckets.
	return strcmp((const char*)_pObjKey, (const char*)_pKey) == 0;
}

uint32 NMemMgr::CMemTrackHash::GetHash(const void* _pKey)
{
	CMDA_CRC32Checker Crc;
	Crc.AddStr((const char*)_pKey);
	return Crc.GetCRC();
}

NMemMgr::CMemTrack_Class::CMemTrack_Class(CDA_Pool_Static* _pPool, const char* _pName)
	: m_pPool(_pPool), m_pSubTable(nullptr), m_nAlloc(0), m_nDelete(0), m_Bytes(0), m_SnapAlloc(0), m_SnapDelete(0),
	  m_SnapBytes(0)
{
	CopyName(m_Name, sizeof(m_Name), _pName);
}

// Takes the record out of its hash and list and destroys its sub-table, but leaves the record's
// own memory to the caller, which returns it to the pool.
NMemMgr::CMemTrack_Class::~CMemTrack_Class()
{
	m_HashLink.RemoveFromHash();
	m_Link.Unlink();
	if (m_pSubTable)
	{
		// The pool pointer lives inside the sub-table, so it is read before the destructor ends
		// that object.
		CDA_Pool_Static* pPool = m_pSubTable->m_pPool;
		m_pSubTable->~CMemTrack_SubTable();
		pPool->Delete(m_pSubTable);
		m_pSubTable = nullptr;
	}
}

NMemMgr::CMemTrack_SubTable::~CMemTrack_SubTable()
{
	// The loop ends because ~CMemTrack_Class unlinks the record from m_List; without that,
	// GetFirst would return the same element again.
	while (CDA_Link* pLink = m_List.GetFirst())
	{
		CMemTrack_Class* pSub = (CMemTrack_Class*)pLink->m_pElement;
		CDA_Pool_Static* pPool = pSub->m_pPool;
		pSub->~CMemTrack_Class();
		pPool->Delete(pSub);
	}
}

// Keeps the address as the hash key and a copy of the name as text. The leak report can then print
// the name without reading through the address stored in a block.
CDA_MemoryManager_DebugAllocFile::CDA_MemoryManager_DebugAllocFile(const char* _pFile) : m_pFileAddr(_pFile)
{
	CopyName(m_FileName, sizeof(m_FileName), _pFile);
}

CDA_MemoryManager_DebugAllocFile* CDA_MemoryManager::FindDebugFile(const char* _pFile)
{
	if (!m_bDebugFileHashInit || !_pFile)
		return nullptr;
	// The key is the pointer value itself, hence the address of the parameter. The same file name
	// at two addresses therefore gets two records.
	return m_DebugFileHash.Get(&_pFile);
}

void CDA_MemoryManager::RegisterDebugFile(const char* _pFile)
{
	if (FindDebugFile(_pFile))
		return;
	void* pMem = CDA_Poolable::PoolNew(sizeof(CDA_MemoryManager_DebugAllocFile), &m_DebugFilePool);
	if (!pMem)
		return; // the allocation goes on without its file record
	CDA_MemoryManager_DebugAllocFile* pFile = ::new (pMem) CDA_MemoryManager_DebugAllocFile(_pFile);
	try
	{
		if (!m_bDebugFileHashInit)
		{
			// The hash finds the key by its distance from the CDA_Hashable base, which need not be
			// the start of the object, so the offset is measured on a real record.
			int KeyOffset = int((uint8*)&pFile->m_pFileAddr - (uint8*)static_cast<CDA_Hashable*>(pFile));
			m_DebugFileHash.InitHash(2, KeyOffset, int(sizeof(const char*)));
			// Set after InitHash has returned: if that throws, the flag stays 0 and the next
			// registration tries again.
			m_bDebugFileHashInit = 1;
		}
		pFile->Hash_Insert(&m_DebugFileHash);
	}
	catch (CCException&)
	{
		pFile->~CDA_MemoryManager_DebugAllocFile();
		CDA_Poolable::PoolDelete(pFile, &m_DebugFilePool);
		return;
	}
	// Linked last, so the failure path above has no list entry to undo. Destroy walks this list to
	// release the records.
	pFile->m_Link.Link(m_lDebugFiles, pFile);
}

// ---------------------------------------------------------------------------------
// Patterns and debug blocks
// ---------------------------------------------------------------------------------
bool CDA_MemoryManager::CheckPattern(uint8* _pMem, umint _Size, uint8 _Value, const char* _pMsg, bool _bAssert)
{
	// The scan goes on after the first bad byte, so each one gets its own trace line before the
	// summary. A size of 0 passes.
	bool bDamage = false;
	for (umint i = 0; i < _Size; ++i)
	{
		if (_pMem[i] != _Value)
		{
			char Line[96];
			snprintf(Line, sizeof(Line), "Damage: 0x%08llx: 0x%02x resetting memory to 0x%02x\n",
				(unsigned long long)umint(_pMem + i), unsigned(_pMem[i]), unsigned(_Value));
			TraceText(Line);
			// Repairing the byte means the same damage is reported once and a later check of this
			// memory starts from the expected pattern.
			_pMem[i] = _Value;
			bDamage = true;
		}
	}
	if (bDamage)
	{
		MRTC_Trace("%s. (See above)\n", _pMsg);
		if (_bAssert)
			MRTC_AssertBreakReport("?");
	}
	return !bDamage;
}

void* CDA_MemoryManager::AllocDebugImp(umint _Size, int _BlockType, const char* _pFile, int _Line)
{
	if (m_bUseSystemHeap)
	{
		MRTC_AssertReport("Cannot alloc aligned wth default heap");
		return nullptr;
	}
	if (_Size > MM_MAXREQUEST)
		return nullptr;
	// 100 bytes need 32 in front and 48 for the trailer, 180 in all, which rounds up to a block of
	// 192.
	umint Need = (_Size + MM_DEBUGOVERHEAD + MM_GRANULARITY - 1) & ~(MM_GRANULARITY - 1);

	MRTC_ScopedLock Lock(m_Lock);
	ValidateIfOn();
	SDA_Defraggable* pBlock = TakeBlock(Need, true);
	if (!pBlock)
		return nullptr;
	uint8* b = (uint8*)pBlock;
	// The real size can exceed Need, since TakeBlock leaves a small remainder unsplit. The trailer
	// is placed from the real end, because the free path and the reports locate it from the block
	// size.
	umint U = GetBlockSize(pBlock);
	pBlock->SetKind(MM_KIND_DEBUG);
	if (m_bDebugMemory)
	{
		// The check starts past the header and the two free-list links, which do not hold the
		// pattern. It has to come before the fill below, which would wipe out the traces of a
		// stray write.
		CheckPattern(b + MM_MINBLOCK, U - MM_MINBLOCK, 0xdd, "Freed memory was overwritten", true);
		// One fill lays down the front guard and the trailer guard and marks the caller's bytes as
		// uninitialised; the fields are then written over it.
		memset(b + MM_HEADER, 0xfd, U - MM_HEADER);
	}
	// Written with debug memory off as well, because FindLiveBlock depends on it to recognise the
	// block.
	memcpy(b + GUARD_TAG, &TAG_WORD, sizeof(TAG_WORD));

	uint8* pTrailer = b + U - MM_DEBUGTRAILER;
	// The trailer has 16 bits for the line, so 65537 is stored as 1.
	uint16 Line = uint16(_Line);
	uint16 Type = uint16(_BlockType);
	int32 Seq = m_SequenceMark++;
	memcpy(pTrailer + TRAILER_LINE, &Line, 2);
	memcpy(pTrailer + TRAILER_TYPE, &Type, 2);
	memcpy(pTrailer + TRAILER_SEQ, &Seq, 4);

	// An untracked block must store null pointers: the free path hands this pair to
	// MemTracking_TrackDelete, which would follow leftover fill bytes as if they were records.
	NMemMgr::CMemTrack_UniquePair Pair = {nullptr, nullptr};
	// The object manager is looked at, not made: an own process heap serves the
	// allocations of its construction, which are not tracked.
	MRTC_ObjectManager* pObjMgr = MRTC_FindObjectManager();
	if (m_bDebugMemory && _BlockType != 5 && pObjMgr && pObjMgr->InMainThread())
	{
		if (m_bShowAllocs)
		{
			const char* pName = CurrentTrackName();
			if (strcmp(pName, m_ShowAllocsFilter) == 0)
				MRTC_Trace("%s(%d) : %s alloced %d bytes.\n", _pFile ? _pFile : "?", _Line, pName, int(_Size));
		}
		// Counts the whole block instead of the requested size, because the block size is what the
		// free path has at hand to subtract.
		MemTracking_TrackAlloc(Pair, int(U));
	}
	memcpy(pTrailer + TRAILER_PAIR, &Pair, sizeof(Pair));

	const char* pFileAddr = nullptr;
	if (_BlockType != 5 && _pFile)
	{
		// Registration can fail silently. The address is stored all the same, and the leak report
		// then finds no record and prints "?(?)".
		RegisterDebugFile(_pFile);
		pFileAddr = _pFile;
	}
	memcpy(pTrailer + TRAILER_FILE, &pFileAddr, sizeof(pFileAddr));
	ValidateIfOn();
	return b + MM_DEBUGFRONT;
}

// FreeBlock calls this before it fills the block with 0xDD, while guards and trailer are still
// readable. An aligned block has its aligned address written over the front guard, so its guards
// are not checked; bit 0 of that word tells whether a trailer with a tracking pair exists.
void CDA_MemoryManager::FreeDebugChecks(SDA_Defraggable* _pBlock, umint _Size)
{
	uint8* b = (uint8*)_pBlock;
	NMemMgr::CMemTrack_UniquePair Pair = {nullptr, nullptr};
	int Kind = _pBlock->GetKind();
	if (Kind == MM_KIND_DEBUG)
	{
		bool bOk = CheckPattern(b + GUARD_FRONT, 8, 0xfd, "Damage at start of block when freeing", true);
		umint Tag;
		memcpy(&Tag, b + GUARD_TAG, sizeof(Tag));
		// Looked at when the guard bytes passed, so damage running across both words raises one
		// report and not two.
		if (bOk && Tag != TAG_WORD)
		{
			MRTC_Trace("Damage at start of block when freeing. (See above)\n");
			MRTC_AssertBreakReport("?");
		}
		CheckPattern(b + _Size - MM_DEBUGTRAILER + TRAILER_GUARD, 16, 0xfd, "Damage at end of block when freeing", true);
		memcpy(&Pair, b + _Size - MM_DEBUGTRAILER + TRAILER_PAIR, sizeof(Pair));
	}
	else if (Kind == MM_KIND_ALIGNED && (*(umint*)(b + MM_HEADER) & 1))
		memcpy(&Pair, b + _Size - MM_DEBUGTRAILER + TRAILER_PAIR, sizeof(Pair));
	MemTracking_TrackDelete(Pair, int(_Size));
}

bool CDA_MemoryManager::CheckMemory()
{
	MRTC_ScopedLock Lock(m_Lock);
	// Without debug memory there are no fill patterns to compare, so true here means "not
	// checked".
	if (!m_bDebugMemory)
		return true;
	// The checks below are joined with &=, which does not short-circuit: after a first failure the
	// remaining blocks are still examined and repaired.
	bool bOk = true;
	if (!IsHeapOk())
	{
		MRTC_Trace("Heap structure is broken\n");
		bOk = false;
	}
	for (CDA_Link* pL = m_lChunks.m_Head.m_pNext; pL != &m_lChunks.m_Tail; pL = pL->m_pNext)
	{
		CDA_MemoryManager_HeapChunk* pChunk = (CDA_MemoryManager_HeapChunk*)pL->m_pElement;
		for (SDA_Defraggable* pBlock = pChunk->m_pFirstBlock; pBlock; pBlock = pBlock->m_pNext)
		{
			if (GetChunkFromMem(pBlock) != pChunk)
				break; // a broken chain: stop this chunk rather than read outside it
			uint8* b = (uint8*)pBlock;
			umint S = GetBlockSize(pBlock);
			if (pBlock->GetKind() == MM_KIND_FREE)
				bOk &= CheckPattern(b + MM_MINBLOCK, S - MM_MINBLOCK, 0xdd, "Damage in freed memory", false);
			else if (pBlock->GetKind() == MM_KIND_DEBUG)
			{
				bOk &= CheckPattern(b + GUARD_FRONT, 8, 0xfd, "Damage at start of block", false);
				umint Tag;
				memcpy(&Tag, b + GUARD_TAG, sizeof(Tag));
				if (Tag != TAG_WORD)
				{
					MRTC_Trace("Damage at start of block. (See above)\n");
					// Restoring the tag also restores the kind bits in front of the caller's
					// address, so the block can be freed again.
					memcpy(b + GUARD_TAG, &TAG_WORD, sizeof(TAG_WORD));
					bOk = false;
				}
				bOk &= CheckPattern(b + S - MM_DEBUGTRAILER, 16, 0xfd, "Damage at end of block", false);
			}
		}
	}
	return bOk;
}

// ---------------------------------------------------------------------------------
// Leak report
// ---------------------------------------------------------------------------------
void CDA_MemoryManager::DisplayLeaks()
{
	MRTC_ScopedLock Lock(m_Lock);
	if (!m_bLeakReport)
		return;
	bool bFirst = true;
	for (CDA_Link* pL = m_lChunks.m_Head.m_pNext; pL != &m_lChunks.m_Tail; pL = pL->m_pNext)
	{
		CDA_MemoryManager_HeapChunk* pChunk = (CDA_MemoryManager_HeapChunk*)pL->m_pElement;
		for (SDA_Defraggable* pBlock = pChunk->m_pFirstBlock; pBlock; pBlock = pBlock->m_pNext)
		{
			// A block waiting in a thread cache has been given back by its user and is no leak,
			// although it is not marked free.
			if (pBlock->GetKind() == MM_KIND_FREE || IsCachedBlock(pBlock))
				continue;
			// For a shared process, one general notice replaces the list, and the walk stops at
			// the first block still in use.
			if (m_bSharedProcess)
			{
				TraceText("\n\n");
				TraceText(RULE);
				TraceText("|    There might be a memory leak, you should compile ALL modules in DEBUG to be sure    |\n");
				TraceText(RULE);
				TraceText("\n\n");
				return;
			}
			uint8* b = (uint8*)pBlock;
			umint S = GetBlockSize(pBlock);
			const char* pFileAddr = nullptr;
			uint16 Line = 0;
			if (pBlock->GetKind() == MM_KIND_DEBUG)
			{
				uint16 Type;
				memcpy(&Type, b + S - MM_DEBUGTRAILER + TRAILER_TYPE, 2);
				// Blocks of types 2 and 5 are left out of the report.
				if (Type == 2 || Type == 5)
					continue;
				memcpy(&pFileAddr, b + S - MM_DEBUGTRAILER + TRAILER_FILE, sizeof(pFileAddr));
				memcpy(&Line, b + S - MM_DEBUGTRAILER + TRAILER_LINE, 2);
			}
			if (bFirst)
			{
				TraceText("\n\n");
				TraceText(RULE);
				TraceText("|                                 MEMORY LEAKS DETECTED                                  |\n");
				TraceText(RULE);
				TraceText("\n\n");
				bFirst = false;
			}
			// This is the usable size, which includes rounding: a debug request for 100 bytes in a
			// 192-byte block shows as 112.
			umint Size = UserBlockSize(pBlock);
			uint8* pData = MemFromBlock(pBlock);
			int n = int(Size < 256 ? Size : 256);
			// A null address or an unregistered one gives null here, which selects the "?(?)"
			// form.
			CDA_MemoryManager_DebugAllocFile* pFile = pBlock->GetKind() == MM_KIND_DEBUG ? FindDebugFile(pFileAddr) : nullptr;
			char Line1[512];
			if (pFile)
				snprintf(Line1, sizeof(Line1), "%s(%d) : %d leaked uint8s at (0x%08llx). Type: %s. First %d uint8s:\n",
					pFile->m_FileName, int(Line), int(Size), (unsigned long long)umint(pData), "unknow class", n);
			else
				snprintf(Line1, sizeof(Line1), "?(?) : %d leaked uint8s at (0x%08llx), Type: %s. First %d uint8s:\n", int(Size),
					(unsigned long long)umint(pData), "unknow class", n);
			TraceText(Line1);
			char Text[256 + 1];
			char Hex[256 * 2 + 1];
			for (int i = 0; i < n; ++i)
			{
				// Control bytes become spaces so that the text stays on one line; the hex line
				// shows their true values. Byte 0x0A gives " " and "0A".
				Text[i] = pData[i] < 32 ? ' ' : char(pData[i]);
				// The size of 3 covers two digits and a terminator, which the next pair
				// overwrites.
				snprintf(Hex + i * 2, 3, "%02X", unsigned(pData[i]));
			}
			Text[n] = 0;
			// Needed when n is 0, as the loop then writes no terminator.
			Hex[n * 2] = 0;
			TraceText("<");
			TraceText(Text);
			TraceText(">\n");
			TraceText(Hex);
			TraceText("\n\n");
		}
	}
}

void CDA_MemoryManager::ShowAllocs(const char* _pName)
{
	MRTC_ScopedLock Lock(m_Lock);
	// Holds one name at a time, so a second call replaces the first. AllocDebugImp compares it
	// with the whole track name, not a part of it.
	CopyName(m_ShowAllocsFilter, sizeof(m_ShowAllocsFilter), _pName);
	m_bShowAllocs = 1;
}

void CDA_MemoryManager::HideAllocs()
{
	MRTC_ScopedLock Lock(m_Lock);
	m_bShowAllocs = 0;
}

// ---------------------------------------------------------------------------------
// Tracking
// ---------------------------------------------------------------------------------
void CDA_MemoryManager::MemTracking_Start()
{
	MRTC_ScopedLock Lock(m_Lock);
	// The flag opens MemTracking_Report; it does not start the counting, which goes on in
	// AllocDebugImp whatever its value.
	m_bTrackingActive = 1;
	// MemTracking_Report subtracts this to give DeltaSinceStart, so calling Start again moves the
	// zero point.
	m_TrackingBaseline = GetUsedMem();
}

void CDA_MemoryManager::MemTracking_Stop()
{
	MRTC_ScopedLock Lock(m_Lock);
	m_bTrackingActive = 0;
}

// Finds or creates a record by name. It serves both levels, the classes and the scope paths below
// a class, which differ in hash and list but share a record pool.
NMemMgr::CMemTrack_Class* CDA_MemoryManager::TrackFind(NMemMgr::CMemTrackHash& _Hash, CDA_LinkedList_Small& _List,
	CDA_Pool& _Pool, const char* _pName)
{
	char Key[252];
	// Lookup and creation use the same cut key. m_Name has to hold all of it: a shorter stored
	// name would not match, and each allocation would add another record.
	CopyName(Key, sizeof(Key), _pName);
	try
	{
		if (!_Hash.m_ppHash)
			_Hash.InitHash(2, int(offsetof(NMemMgr::CMemTrack_Class, m_Name)));
	}
	catch (CCException&)
	{
		return nullptr; // this allocation goes untracked
	}
	NMemMgr::CMemTrack_Class* pClass = _Hash.Get(Key);
	if (pClass)
		return pClass;
	void* pMem = _Pool.New();
	if (!pMem)
		return nullptr; // this allocation goes untracked
	pClass = ::new (pMem) NMemMgr::CMemTrack_Class(&_Pool, Key);
	pClass->m_Link.Link(_List, pClass);
	pClass->m_HashLink.Hash_Insert(_Hash, pClass);
	return pClass;
}

void CDA_MemoryManager::MemTracking_TrackAlloc(NMemMgr::CMemTrack_UniquePair& _Pair, int _Size)
{
	// Cleared first, so each early return leaves a pair that names just the records that were
	// counted.
	_Pair.m_pClass = nullptr;
	_Pair.m_pSub = nullptr;
	NMemMgr::CMemTrack_Class* pClass = TrackFind(m_TrackHash, m_lTrackClasses, m_TrackClassPool, CurrentTrackName());
	if (!pClass)
		return;
	pClass->m_nAlloc++;
	pClass->m_Bytes += _Size;
	// Stored before the path level is tried: if that runs out of memory, the class count is still
	// undone when the block is freed.
	_Pair.m_pClass = pClass;

	if (!pClass->m_pSubTable)
	{
		void* pMem = m_TrackSubPool.New();
		if (!pMem)
			return;
		pClass->m_pSubTable = ::new (pMem) NMemMgr::CMemTrack_SubTable(&m_TrackSubPool);
	}
	char Path[252];
	CurrentScopePath(Path, sizeof(Path));
	NMemMgr::CMemTrack_SubTable* pTable = pClass->m_pSubTable;
	NMemMgr::CMemTrack_Class* pSub = TrackFind(pTable->m_Hash, pTable->m_List, m_TrackClassPool, Path);
	if (!pSub)
		return;
	pSub->m_nAlloc++;
	pSub->m_Bytes += _Size;
	_Pair.m_pSub = pSub;
}

// Charges the records stored at allocation, so it does not matter which scope frees the block. The
// pointers stay valid because records are released in Destroy and not when their counts reach
// zero.
void CDA_MemoryManager::MemTracking_TrackDelete(NMemMgr::CMemTrack_UniquePair& _Pair, int _Size)
{
	for (NMemMgr::CMemTrack_Class* p : {_Pair.m_pClass, _Pair.m_pSub})
		if (p)
		{
			p->m_nDelete++;
			p->m_Bytes -= _Size;
		}
}

void CDA_MemoryManager::MemTracking_Report(bool _bDetailed)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (!m_bTrackingActive)
		return;
	// The heading waits for the first changed class, so a report without changes prints nothing.
	bool bFirst = true;
	char a[32], b[32], c[32], d[32], e[32];
	char Line[512];
	for (CDA_Link* pL = m_lTrackClasses.m_Head.m_pNext; pL != &m_lTrackClasses.m_Tail; pL = pL->m_pNext)
	{
		NMemMgr::CMemTrack_Class* pClass = (NMemMgr::CMemTrack_Class*)pL->m_pElement;
		if (pClass->m_nAlloc == pClass->m_SnapAlloc && pClass->m_nDelete == pClass->m_SnapDelete &&
			pClass->m_Bytes == pClass->m_SnapBytes)
			continue;
		// Skipped before the snapshot is taken, so this class keeps its old snapshot.
		if (strcmp(pClass->m_Name, "IGNORE") == 0)
			continue;
		if (bFirst)
		{
			TraceText("___________________________MEMORYTRACK_________________________:\n");
			bFirst = false;
		}
		int MemDelta = pClass->m_Bytes - pClass->m_SnapBytes;
		int dAlloc = pClass->m_nAlloc - pClass->m_SnapAlloc;
		int dDel = pClass->m_nDelete - pClass->m_SnapDelete;
		// Snapshots move forward even when no line is printed. Five allocations and five deletions
		// of equal size give a MemDelta of 0, and the next report does not mention them.
		pClass->m_SnapBytes = pClass->m_Bytes;
		pClass->m_SnapAlloc = pClass->m_nAlloc;
		pClass->m_SnapDelete = pClass->m_nDelete;
		if (MemDelta != 0)
		{
			Grouped(a, sizeof(a), MemDelta);
			// The change in live blocks: 10 allocations and 4 deletions print as 6 = 10 -4.
			Grouped(b, sizeof(b), dAlloc - dDel);
			Grouped(c, sizeof(c), dAlloc);
			Grouped(d, sizeof(d), dDel);
			// This figure covers the whole heap and not the class. GetUsedMem takes m_Lock again,
			// so the lock must allow the same thread to enter twice.
			Grouped(e, sizeof(e), GetUsedMem() - m_TrackingBaseline);
			snprintf(Line, sizeof(Line), "%-20s, MemDelta: %s b, dAlloc %s = %s -%s, DeltaSinceStart: %s\n", pClass->m_Name, a,
				b, c, d, e);
			TraceText(Line);
		}
		// Path snapshots advance in detailed reports alone, so their deltas run from the last
		// detailed report that reached this class. A class unchanged since the previous report of
		// either sort is skipped above, and its paths wait.
		if (_bDetailed && pClass->m_pSubTable)
		{
			CDA_LinkedList_Small& List = pClass->m_pSubTable->m_List;
			for (CDA_Link* pS = List.m_Head.m_pNext; pS != &List.m_Tail; pS = pS->m_pNext)
			{
				NMemMgr::CMemTrack_Class* pSub = (NMemMgr::CMemTrack_Class*)pS->m_pElement;
				if (pSub->m_nAlloc == pSub->m_SnapAlloc && pSub->m_nDelete == pSub->m_SnapDelete &&
					pSub->m_Bytes == pSub->m_SnapBytes)
					continue;
				int SubDelta = pSub->m_Bytes - pSub->m_SnapBytes;
				int sAlloc = pSub->m_nAlloc - pSub->m_SnapAlloc;
				int sDel = pSub->m_nDelete - pSub->m_SnapDelete;
				pSub->m_SnapBytes = pSub->m_Bytes;
				pSub->m_SnapAlloc = pSub->m_nAlloc;
				pSub->m_SnapDelete = pSub->m_nDelete;
				if (SubDelta != 0)
				{
					Grouped(a, sizeof(a), SubDelta);
					Grouped(b, sizeof(b), sAlloc - sDel);
					Grouped(c, sizeof(c), sAlloc);
					Grouped(d, sizeof(d), sDel);
					snprintf(Line, sizeof(Line), "    %s b, dAllocs %s = %s -%s, %s\n", a, b, c, d, pSub->m_Name);
					TraceText(Line);
				}
			}
			TraceText("\n");
		}
	}
}

// Level 0 prints the classes sorted by size. Level 1 prints them in list order, each followed by
// its paths that hold memory, and higher levels add the paths at zero or below. It works without
// MemTracking_Start, and TakeBlock calls it when memory runs out.
void CDA_MemoryManager::MemTracking_ReportMemUsage(int _Level)
{
	MRTC_ScopedLock Lock(m_Lock);
	// m_Lock guards one manager, but the static buffers belong to all of them, hence the second
	// lock. It is taken after m_Lock; other code needing both must keep that order to avoid a
	// deadlock.
	MRTC_ScopedLock ReportLocked(ReportLock());
	// Line buffers shared by the reports of every manager, kept off the stack.
	static SReportLine s_lLines[128];
	static SReportLine s_lSubLines[256];
	int nLines = 0;
	int64 Total = 0;
	char g[32];
	char Line[512];

	TraceText("Memory usage report:\n\n");
	for (CDA_Link* pL = m_lTrackClasses.m_Head.m_pNext; pL != &m_lTrackClasses.m_Tail; pL = pL->m_pNext)
	{
		NMemMgr::CMemTrack_Class* pClass = (NMemMgr::CMemTrack_Class*)pL->m_pElement;
		Grouped(g, sizeof(g), pClass->m_Bytes);
		snprintf(Line, sizeof(Line), "%-20s, Memused: %s in %d allocations, Activity: %d Allocations, %d Deletions\n",
			pClass->m_Name, g, pClass->m_nAlloc - pClass->m_nDelete, pClass->m_nAlloc, pClass->m_nDelete);
		// Added before the limit of 128 lines applies, so classes that do not fit still count and
		// do not inflate "Other".
		Total += pClass->m_Bytes;
		if (_Level == 0)
		{
			if (nLines < 128)
			{
				CopyName(s_lLines[nLines].m_Text, sizeof(s_lLines[nLines].m_Text), Line);
				s_lLines[nLines].m_Bytes = pClass->m_Bytes;
				++nLines;
			}
			continue;
		}
		TraceText(Line);
		if (!pClass->m_pSubTable)
			continue;
		int nSub = 0;
		CDA_LinkedList_Small& List = pClass->m_pSubTable->m_List;
		// The limit applies to lines kept, before sorting: paths are taken in list order, and a
		// large one beyond the first 256 is not shown.
		for (CDA_Link* pS = List.m_Head.m_pNext; pS != &List.m_Tail && nSub < 256; pS = pS->m_pNext)
		{
			NMemMgr::CMemTrack_Class* pSub = (NMemMgr::CMemTrack_Class*)pS->m_pElement;
			if (pSub->m_Bytes <= 0 && _Level <= 1)
				continue;
			Grouped(g, sizeof(g), pSub->m_Bytes);
			snprintf(s_lSubLines[nSub].m_Text, sizeof(s_lSubLines[nSub].m_Text),
				"    %7s, %-20s, in %d allocations, Activity: %d Allocations, %d Deletions\n", g, pSub->m_Name,
				pSub->m_nAlloc - pSub->m_nDelete, pSub->m_nAlloc, pSub->m_nDelete);
			s_lSubLines[nSub].m_Bytes = pSub->m_Bytes;
			++nSub;
		}
		// Largest first; the stable sort leaves paths of equal size in list order.
		std::stable_sort(s_lSubLines, s_lSubLines + nSub,
			[](const SReportLine& _A, const SReportLine& _B) { return _A.m_Bytes > _B.m_Bytes; });
		TraceText("\n");
		for (int i = 0; i < nSub; ++i)
			TraceText(s_lSubLines[i].m_Text);
		TraceText("\n");
	}
	if (_Level == 0)
	{
		std::stable_sort(s_lLines, s_lLines + nLines,
			[](const SReportLine& _A, const SReportLine& _B) { return _A.m_Bytes > _B.m_Bytes; });
		for (int i = 0; i < nLines; ++i)
			TraceText(s_lLines[i].m_Text);
	}
	int Used = GetUsedMem();
	// Whatever no class accounts for, such as blocks allocated off the main thread. With 10000
	// bytes used and 7500 tracked it shows 2 500.
	Grouped(g, sizeof(g), int(Used - Total));
	snprintf(Line, sizeof(Line), "%-20s, Memused: %s\n", "Other", g);
	TraceText(Line);
	TraceText("_______________________________________________________________\n");
	Grouped(g, sizeof(g), Used);
	snprintf(Line, sizeof(Line), "%-20s, Memused: %s\n", "Total", g);
	TraceText(Line);
}

// Appends to _Out without clearing it. A null name lists the classes, including empty ones; a
// given name lists the paths of that class, and an unknown name adds nothing.
void CDA_MemoryManager::MemTracking_GetMemUsageInfo(TList_Vector<SMemInfo>& _Out, const char* _pClassName)
{
	MRTC_ScopedLock Lock(m_Lock);
	for (CDA_Link* pL = m_lTrackClasses.m_Head.m_pNext; pL != &m_lTrackClasses.m_Tail; pL = pL->m_pNext)
	{
		NMemMgr::CMemTrack_Class* pClass = (NMemMgr::CMemTrack_Class*)pL->m_pElement;
		SMemInfo Info;
		if (!_pClassName)
		{
			CopyName(Info.m_Name, sizeof(Info.m_Name), pClass->m_Name);
			Info.m_Bytes = pClass->m_Bytes;
			Info.m_nLive = pClass->m_nAlloc - pClass->m_nDelete;
			_Out.Add(Info);
			continue;
		}
		if (strcmp(pClass->m_Name, _pClassName) != 0)
			continue;
		if (pClass->m_pSubTable)
		{
			CDA_LinkedList_Small& List = pClass->m_pSubTable->m_List;
			for (CDA_Link* pS = List.m_Head.m_pNext; pS != &List.m_Tail; pS = pS->m_pNext)
			{
				NMemMgr::CMemTrack_Class* pSub = (NMemMgr::CMemTrack_Class*)pS->m_pElement;
				// Paths whose memory has all been freed are left out, unlike the class list above.
				if (pSub->m_Bytes <= 0)
					continue;
				CopyName(Info.m_Name, sizeof(Info.m_Name), pSub->m_Name);
				Info.m_Bytes = pSub->m_Bytes;
				Info.m_nLive = pSub->m_nAlloc - pSub->m_nDelete;
				_Out.Add(Info);
			}
		}
		// TrackFind keeps one record per name, so no later entry can match.
		break;
	}
}
