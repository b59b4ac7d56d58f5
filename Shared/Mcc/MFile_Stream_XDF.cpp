// CStream_XDF: a recorded file read out of the read-order archive in use.
#include "MFile_Streams.h"
#include "MFile_XDF.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"

namespace
{
enum
{
	XDF_AHEAD_SEARCH = 32, // blocks the ahead search passes before it walks the file's chain
};
} // namespace

// Reads are served by the archive while m_iFile is 0 or more and m_Serial matches, or by the disk
// file once m_spFallback is set; m_Pos is the one position for both.
CStream_XDF::CStream_XDF() : m_Pos(0), m_Priority(0.0f), m_OpenMode(0), m_iFile(-1), m_Serial(0)
{
}

CStream_XDF::~CStream_XDF()
{
	m_spFallback = nullptr;
}

CXDF* CStream_XDF::Archive()
{
	CXDF* pXDF = CByteStream::XDF_GetUse();
	// A stream opened on another archive (since replaced) must not use its indices.
	if (!pXDF || pXDF->m_Serial != m_Serial)
		return nullptr;
	return pXDF;
}

CStr CStream_XDF::RelativeName(CXDF* _pXDF, const CStr& _Name)
{
	// The prefix is cut by length and not compared: with an 8-character base path, "C:\Data\a.txt"
	// becomes "a.txt".
	return _Name.Ansi().DelLeft(_pXDF->m_BasePath.Len());
}

bool CStream_XDF::INL_FileExists(CStr _Name, int _Mode)
{
	if (_Mode & FILEMODE_WRITE)
		return false;
	CXDF* pXDF = CByteStream::XDF_GetUse();
	if (!pXDF)
		return false;
	return pXDF->GetFile(RelativeName(pXDF, _Name).Str()) >= 0;
}

void CStream_XDF::INL_Open(CStr _Name, int _Mode)
{
	INL_OpenExt(_Name, _Mode, 0.0f, -1, -1);
}

void CStream_XDF::INL_OpenExt(CStr _Name, int _Mode, float _Priority, int, int)
{
	MRTC_ProfileScope Scope("CStream_XDF::OpenExt");
	m_OpenMode = _Mode;
	m_Mode = _Mode;
	m_Priority = _Priority;
	m_Pos = 0;
	m_Name = _Name.Ansi();
	m_iFile = -1;
	m_Serial = 0;

	if (CXDF* pXDF = CByteStream::XDF_GetUse())
	{
		CStr Relative = RelativeName(pXDF, m_Name);
		CXDF::CXDF_Block* pWork = pXDF->GetWorkBlock();
		// Files are expected in the recorded order, so the work block's file is tried first, which
		// spares the lookup by name.
		if (pWork && MRTC_StrCompareNoCase(pXDF->GetFileName(pXDF->GetFile(pWork->m_iFile)->m_iName), Relative.Str()) == 0)
			m_iFile = pWork->m_iFile;
		else
			m_iFile = pXDF->GetFile(Relative.Str());
		if (m_iFile >= 0)
		{
			m_Serial = pXDF->m_Serial;
			return;
		}
	}
	// Opening the disk file now makes a missing file raise here and not at the first read.
	if (!m_spFallback)
		INL_OpenFallbackFile();
}

void CStream_XDF::INL_Close()
{
	m_spFallback = nullptr;
}

void CStream_XDF::INL_OpenFallbackFile()
{
	if (m_spFallback)
		return;
	TPtr<CStream_Disk> spDisk = new CStream_Disk;
	if (!spDisk)
		ThrowMemError("CStream_XDF::OpenFallbackFile");
	// If this raises, m_spFallback stays null and a later call tries again.
	spDisk->OpenExt(m_Name, m_OpenMode, m_Priority, -1, -1);
	m_spFallback = spDisk;
}

void CStream_XDF::Fallback_Read(void* _pDest, uint32 _Size)
{
	INL_OpenFallbackFile();
	// Seeks change only m_Pos, so the disk stream is moved there before each read.
	m_spFallback->Seek(int32(m_Pos));
	m_spFallback->Read(_pDest, _Size);
	m_Pos += _Size;
}

void CStream_XDF::INL_Read(void* _pDest, uint32 _Size)
{
	if (m_spFallback)
	{
		Fallback_Read(_pDest, _Size);
		return;
	}
	uint8* pDest = (uint8*)_pDest;
	uint32 n = _Size;
	while (n > 0)
	{
		CXDF* pXDF = (m_iFile >= 0) ? Archive() : nullptr;
		if (!pXDF)
			break;

		// Ahead search: the expected case is that the work block holds the position.
		bool bServed = false;
		for (int i = 0; i < XDF_AHEAD_SEARCH; i++)
		{
			CXDF::CXDF_Block* pBlock = pXDF->GetWorkBlock();
			if (!pBlock)
				break;
			// As an unsigned value the difference needs one test for both bounds: for offset 1000
			// and length 200, position 999 wraps to a huge number and 1200 gives 200, so both
			// fail.
			if (pBlock->m_iFile == m_iFile && uint64(m_Pos - pBlock->m_SourceOffset) < uint64(pBlock->m_Length))
			{
				const int64 InBlock = int64(pBlock->m_SourceOffset) + pBlock->m_Length - m_Pos;
				// From position 1150 in that block, a request for 80 takes 50 here and the outer
				// loop looks for the other 30.
				const uint32 k = (int64(n) < InBlock) ? n : uint32(InBlock);
				CByteStream& Data = pXDF->m_Stream.GetByteStream();
				// The data stream belongs to the archive and not to this file, so flags left by an
				// earlier read must not fail the Good test below.
				Data.ClearFlags();
				Data.SeekBeg(int64(pBlock->m_DataOffset) + (m_Pos - pBlock->m_SourceOffset));
				Data.Read(pDest, int64(k));
				if (!Data.Good())
				{
					CStr Msg("%s: short read of block data (%s)", pXDF->m_Name.Str(), m_Name.Str());
					ThrowFileError("Read", Msg.Str(), 0);
				}
				m_Pos += k;
				pDest += k;
				n -= k;
				// A used-up block hands over to the next one; a partly read block stays the work
				// block.
				if (int64(k) == InBlock)
					pXDF->m_iWorkBlock = pXDF->NextBlock();
				if (i > 0)
					MRTC_Trace("Search(%d) in XDF %s\n", i, m_Name.Str());
				bServed = true;
				break;
			}
			pXDF->m_iWorkBlock = pXDF->NextBlock();
		}
		if (bServed)
			continue;

		// Chain search: this file's own blocks.
		int Count = 0;
		bool bFound = false;
		for (int iBlock = pXDF->GetFile(m_iFile)->m_iFirstBlock; iBlock >= 0;)
		{
			CXDF::CXDF_Block* pBlock = pXDF->GetBlock(iBlock);
			Count++;
			if (uint64(m_Pos - pBlock->m_SourceOffset) < uint64(pBlock->m_Length))
			{
				// Nothing is copied here: the outer loop comes round and the ahead search then
				// hits at its first block.
				pXDF->m_iWorkBlock = iBlock;
				MRTC_Trace("Block search(%d) in XDF %s\n", Count, m_Name.Str());
				bFound = true;
				break;
			}
			iBlock = pBlock->m_iNext;
		}
		if (bFound)
			continue;
		MRTC_Trace("Searched(%d) in XDF file %s found nothing\n", Count, m_Name.Str());
		break;
	}
	if (n == 0)
		return;

	// Falling back: the rest of this read, and every later one, comes from the disk.
	MRTC_Trace("Falling back XDF file %s, Pos %d\n", m_Name.Str(), int32(m_Pos));
	// pDest, n and m_Pos already account for what the archive delivered.
	Fallback_Read(pDest, n);
}

void CStream_XDF::INL_Write(const void*, uint32)
{
	ThrowError("Write", "Cant write to a XDF stream");
}

int32 CStream_XDF::INL_Pos()
{
	return int32(m_Pos);
}

int32 CStream_XDF::INL_Length()
{
	if (m_iFile >= 0)
		if (CXDF* pXDF = Archive())
			return pXDF->GetFileLen(m_iFile);
	// Opening the disk file for its length also sends later reads there until INL_Close. Seeks and
	// end-of-file tests can cause this too, as they ask for the length.
	INL_OpenFallbackFile();
	return m_spFallback->Length();
}

void CStream_XDF::INL_Seek(int32 _Pos)
{
	m_Pos = _Pos;
	if (m_Pos < 0)
		ThrowError("Seek", "Seek before start of file");
	// A position equal to the length is allowed.
	if (m_Pos > INL_Length())
		ThrowError("Seek", "Seek past end of file");
}

void CStream_XDF::INL_RelSeek(int32 _Delta)
{
	m_Pos += _Delta;
	if (m_Pos < 0)
		ThrowError("Seek", "Seek before start of file");
	if (m_Pos > INL_Length())
		ThrowError("Seek", "Seek past end of file");
}

void CStream_XDF::INL_SeekToEnd()
{
	m_Pos = INL_Length();
}

bool CStream_XDF::INL_EndOfFile()
{
	return m_Pos >= INL_Length();
}
