// The animation set and its entries in XSA files and model files.
#include "XRAnim.h"
#include "XRAnim_Check.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <strings.h>

// Loads animation sets from data files into a list of sequences and writes such sets back. The
// entry points look for a set entry by name and pass the file to the matching reader. Two of the
// entry kinds share one template that differs only in the sequence class it creates, while the
// compressed kind unpacks each sequence into a memory file first. Each sequence is read, then
// initialized, then stored in its slot. One newer compressed kind is read by a separate class, so
// the set handed back to the caller can be a different object from the one asked.
MRTC_IMPLEMENT_DYNAMIC(CXR_Anim_Base, CReferenceCount);

// A "SEQUENCE" child takes at least one node record of the data file.
static const int ANIM_MIN_SEQUENCE_BYTES = CDataFileNode2::RECORD_SIZE;

// The new set takes over only what CopyInfo copies, the container name; the sequences are not
// carried across.
TPtr<CXR_Anim_Base> CXR_Anim_Base::Duplicate() const
{
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	if (!spSet)
		ThrowMemError("Duplicate");
	spSet->CopyInfo(*this);
	return spSet;
}

void CXR_Anim_Base::CopyInfo(const CXR_Anim_Base& _Set)
{
	m_ContainerName = _Set.m_ContainerName;
}

TPtr<CXR_Anim_SequenceData> CXR_Anim_Base::GetSequence(int _iSeq)
{
	if (!m_lspSequences.ValidPos(_iSeq))
		return nullptr;
	return m_lspSequences[_iSeq];
}

// The slot itself is tested as well as the index, because the call goes through it. _Time is
// passed on by reference, so the sequence may change the caller's variable.
const CXR_Anim_DataKey* CXR_Anim_Base::GetEvents(int _iSeq, fp32& _Time, fp32 _EndTime, int _Mask)
{
	if (!m_lspSequences.ValidPos(_iSeq) || !m_lspSequences[_iSeq])
		return nullptr;
	return m_lspSequences[_iSeq]->GetEvents(_Time, _EndTime, _Mask);
}

// The name of the file under a data file, for messages.
static CStr AnimDataFileName(CDataFile* _pDFile)
{
	return _pDFile->GetFile()->GetFileName();
}

// Walks the entries in file order and reads the first one of a known kind, so position in the file
// decides, not a fixed preference as in ReadAny. The result tells the kind: 3 for tracks, 2 for
// key frames, 1 for compressed. Reaching the end without a match raises an error.
int CXR_Anim_Base::ReadMultiFormat(CDataFile* _pDFile, int _Flags)
{
	for (;;)
	{
		// The name is only peeked at: the position is restored because the chosen reader searches
		// for its entry again with GetNext.
		_pDFile->PushPosition();
		CStr Name = _pDFile->GetNext();
		_pDFile->PopPosition();
		if (Name.Len() == 0)
			ThrowError("ReadMultiFormat", CStr("Invalid animation file, FileName %s ", AnimDataFileName(_pDFile).Str()).Str());
		if (!strcasecmp(Name.Str(), "ANIMATIONTRACKSSET"))
		{
			ReadTracks(_pDFile, _Flags);
			return 3;
		}
		if (!strcasecmp(Name.Str(), "ANIMATIONSET"))
		{
			ReadAnim(_pDFile, _Flags);
			return 2;
		}
		if (!strcasecmp(Name.Str(), "COMPRESSEDANIMATIONSET"))
		{
			ReadCompressed(_pDFile, _Flags);
			return 1;
		}
		// Steps past the unknown entry; the peek put the position back, so without this the loop
		// would see the same name forever.
		_pDFile->GetNext();
	}
}

int CXR_Anim_Base::Read(const char* _pFileName, int _Flags)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("Read");
	spDFile->Open(_pFileName);
	int Kind = ReadMultiFormat(spDFile, _Flags);
	spDFile->Close();
	// Set only after a successful read, so a fault leaves the earlier name in place.
	m_ContainerName = _pFileName;
	return Kind;
}

// Returns this set when it was read in place, another object for the newer compressed kind, and
// null when none of the four entries is found. Callers must go on with the returned set.
TPtr<CXR_Anim_Base> CXR_Anim_Base::ReadAny(CDataFile* _pDFile, int _Flags)
{
	// The array order is the preference: with both ANIMATIONTRACKSSET and ANIMATIONSET ahead in
	// the file, ANIMATIONSET is read, whichever comes first. The indices are tied to the branches
	// below.
	static const char* const s_lpNames[3] = {"ANIMATIONSET", "ANIMATIONTRACKSSET", "COMPRESSEDANIMATIONSET"};
	for (int i = 0; i < 3; i++)
	{
		_pDFile->PushPosition();
		bool bFound = _pDFile->GetNext(s_lpNames[i]);
		_pDFile->PopPosition();
		if (!bFound)
			continue;
		if (i == 0)
			ReadAnim(_pDFile, _Flags);
		else if (i == 1)
			ReadTracks(_pDFile, _Flags);
		else
			ReadCompressed(_pDFile, _Flags);
		return this;
	}
	_pDFile->PushPosition();
	bool bFound = _pDFile->GetNext("COMPRESSEDANIMATIONSET2");
	_pDFile->PopPosition();
	if (!bFound)
		return nullptr;
	// The compressed set is a class of its own, found by name.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Anim_Compressed");
	// A null object and one of an unrelated class both come out of the cast as null, so one test
	// covers both.
	TPtr<CXR_Anim_Base> spSet = dynamic_cast<CXR_Anim_Base*>(spObj.Get());
	if (!spSet)
		ThrowError("ReadAny", CStr("Compressed animation sets cannot be read by this program. (%s)",
								  AnimDataFileName(_pDFile).Str()).Str());
	spSet->CopyInfo(*this);
	spSet->ReadMultiFormat(_pDFile, _Flags);
	return spSet;
}

TPtr<CXR_Anim_Base> CXR_Anim_Base::ReadAnyFile(const char* _pFileName, int _Flags)
{
	// Set before reading, unlike in Read, because ReadAny may copy the name into a new set through
	// CopyInfo.
	m_ContainerName = _pFileName;
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("ReadAnyFile");
	spDFile->Open(_pFileName);
	TPtr<CXR_Anim_Base> spSet = ReadAny(spDFile, _Flags);
	spDFile->Close();
	return spSet;
}

template <class TSeq>
void CXR_Anim_Base::ReadSequences(CDataFile* _pDFile, int _Flags, const char* _pEntry, const char* _pFunction)
{
	if (!_pDFile->GetNext(_pEntry))
		ThrowError_static(_pFunction, CStr("%s-entry not found.", _pEntry).Str());
	// The entry's user data holds the number of sequences, as Write stores it.
	const int32 N = _pDFile->GetUserData();
	// Each child takes a node record somewhere in the file.
	spCCFile spFile = _pDFile->GetFile();
	if (N < 0 || int64(N) * ANIM_MIN_SEQUENCE_BYTES > int64(spFile->Length()))
		ThrowError_static(_pFunction,
			CStr("Stored count %d is more than the file holds. (%s)", N, spFile->GetFileName().Str()).Str());
	// Sized only after the count check, so a damaged count cannot ask for a huge list.
	m_lspSequences.SetLen(N);
	if (!_pDFile->GetSubDir())
		ThrowError_static(_pFunction, CStr("Invalid %s-entry.", _pEntry).Str());
	for (int i = 0; i < N; i++)
	{
		if (!_pDFile->GetNext("SEQUENCE"))
			ThrowError_static(_pFunction, "SEQUENCE-entry expected.");
		TPtr<TSeq> spSeq = new TSeq;
		if (!spSeq)
			ThrowMemError("Read");
		spSeq->Read(_pDFile->GetFile(), _Flags);
		spSeq->Initialize();
		m_lspSequences[i] = spSeq.Get();
	}
	// Leaves the sub-directory entered above, so the caller goes on at the level of the set entry.
	_pDFile->GetParent();
}

void CXR_Anim_Base::ReadAnim(CDataFile* _pDFile, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Anim::ReadAnim", "XR_ANIM");
	ReadSequences<CXR_Anim_Sequence>(_pDFile, _Flags, "ANIMATIONSET", "CXR_Anim::ReadAnim");
}

void CXR_Anim_Base::ReadTracks(CDataFile* _pDFile, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Anim::ReadTracks", "XR_ANIM");
	ReadSequences<CXR_Anim_SequenceTracks>(_pDFile, _Flags, "ANIMATIONTRACKSSET", "CXR_Anim::ReadTracks");
}

// Here the sequences have no entries of their own: the blocks lie one after another in the file,
// each a 32-bit size followed by that many packed bytes. The read flags are not used, since the
// old header form holds no name or comment to drop.
void CXR_Anim_Base::ReadCompressed(CDataFile* _pDFile, int /*_Flags*/)
{
	if (!_pDFile->GetNext("COMPRESSEDANIMATIONSET"))
		ThrowError_static("CXR_Anim::ReadCompressed", "COMPRESSEDANIMATIONSET-entry not found.");
	const int32 N = _pDFile->GetUserData();
	spCCFile spFile = _pDFile->GetFile();
	const CStr FileName = spFile->GetFileName();
	// Every sequence block starts with its 32-bit byte count.
	Anim_CheckCount(spFile, N, 4, "CXR_Anim::ReadCompressed");
	m_lspSequences.SetLen(N);
	for (int i = 0; i < N; i++)
	{
		uint32 Size;
		spFile->ReadLE(Size);
		// Widened to 64 bits, a size of 0xFFFFFFFF counts as 4294967295 and not as -1, and is
		// refused unless that much data is left.
		Anim_CheckCount(spFile, int64(Size), 1, "CXR_Anim::ReadCompressed");
		TList_Vector<uint8> lBytes;
		lBytes.SetLen(int(Size));
		spFile->Read(lBytes.GetBasePtr(), mint(Size));
		TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
		if (!spSeq)
			ThrowMemError_static("CXR_Anim::Read");
		// The block is read from memory: its faults name the file it came from.
		try
		{
			spCCFile spMem = CDiskUtil::DecompressToMemoryFile(lBytes);
			spSeq->ReadOld(spMem, 0);
		}
		catch (CCException& _Ex)
		{
			ThrowError_static(_Ex.GetFunction(),
				CStr("%s (sequence %d of %s)", _Ex.GetMessage(), i, FileName.Str()).Str());
		}
		spSeq->Initialize();
		m_lspSequences[i] = spSeq.Get();
	}
}

void CXR_Anim_Base::Write(CDataFile* _pDFile, int _RotVersion)
{
	_pDFile->BeginEntry("ANIMATIONSET");
	// The set entry has no data of its own, only the count as user data, which ReadSequences takes
	// as N.
	_pDFile->EndEntry(m_lspSequences.Len(), 0);
	_pDFile->BeginSubDir();
	for (int i = 0; i < m_lspSequences.Len(); i++)
	{
		CXR_Anim_SequenceData* pSeq = m_lspSequences[i];
		_pDFile->BeginEntry("SEQUENCE");
		// A null slot fails both casts and ends in the error, so pSeq is valid where its frame
		// count is taken below.
		if (CXR_Anim_SequenceTracks* pTracks = dynamic_cast<CXR_Anim_SequenceTracks*>(pSeq))
			pTracks->Write(_pDFile->GetFile(), _RotVersion);
		else if (CXR_Anim_Sequence* pKeys = dynamic_cast<CXR_Anim_Sequence*>(pSeq))
			pKeys->Write(_pDFile->GetFile(), _RotVersion);
		else
			ThrowError("Write", "Internal error.");
		_pDFile->EndEntry(pSeq->GetNumFrames(), 0);
	}
	_pDFile->EndSubDir();
}

void Anim_WriteDataFile(const char* _pFileName, const std::function<void(CDataFile*)>& _Write)
{
	CDataFile::WriteReplacing(_pFileName, "WriteFile", [&](CDataFile& _DFile) { _Write(&_DFile); });
}

void CXR_Anim_Base::WriteFile(const char* _pFileName, int _RotVersion)
{
	// Write runs inside the callback, so a fault in any sequence is raised before the target file
	// is replaced.
	Anim_WriteDataFile(_pFileName, [&](CDataFile* _pDFile) { Write(_pDFile, _RotVersion); });
}
