// Engine-path optimiser and key packing: reading, reducing and writing engine paths,
// the packed key coders and the "RESOURCE" entry rewrite.
#include "ZDK_EnginePath.h"

#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Str.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Shared by the reader and by the offset checks in OptimizeResourceData, so both report bad bytes
// with the same text.
const char* const c_pCorrupt = "Corrupt engine-path data";

// Bounds-checked little-endian reads over a byte range; running past the end raises
// "Corrupt engine-path data" under the given function name.
class CByteReader
{
public:
	const uint8* m_pData;
	int m_Size;
	int m_Pos;
	const char* m_pFunction;

	// A negative size counts as empty, so the first read raises instead of running off the data.
	CByteReader(const uint8* _pData, int _Size, const char* _pFunction)
		: m_pData(_pData), m_Size(_Size < 0 ? 0 : _Size), m_Pos(0), m_pFunction(_pFunction)
	{
	}
	int64 Remaining() const { return int64(m_Size) - m_Pos; }
	// Raises unless _nBytes (may be huge or negative when forged) remain.
	void Need(int64 _nBytes) const
	{
		if (_nBytes < 0 || _nBytes > Remaining())
			ThrowError_static(m_pFunction, c_pCorrupt);
	}
	// Returns a pointer into the caller's buffer, not a copy, so it is valid only while that
	// buffer lives. The check comes before the position moves, which keeps m_Pos between 0 and
	// m_Size.
	const uint8* Take(int _nBytes)
	{
		Need(_nBytes);
		const uint8* p = m_pData + m_Pos;
		m_Pos += _nBytes;
		return p;
	}
	uint32 U32()
	{
		return MRTC_LoadLE32(Take(4));
	}
	int32 I32() { return int32(U32()); }
	fp32 F32() { return std::bit_cast<fp32>(U32()); }
};

// Little-endian appends to a byte list.
void PutU32(TList_Vector<uint8>& _lDest, uint32 _Value)
{
	uint8 Bytes[4];
	MRTC_StoreLE32(Bytes, _Value);
	_lDest.Insertx(_lDest.Len(), Bytes, 4);
}
void PutF32(TList_Vector<uint8>& _lDest, fp32 _Value) { PutU32(_lDest, std::bit_cast<uint32>(_Value)); }

// Key flags are stored padded with zeros to a multiple of 4 bytes.
int64 PaddedFlagBytes(int64 _nKeys) { return (_nKeys + 3) & ~int64(3); }

// The transform of a stored key: rotation rows from the quaternion, translation row 3.
CMat4Dfp32 MakeTransform(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot)
{
	CMat4Dfp32 M;
	// Start from the identity so that elements set by neither the rotation nor the translation
	// still hold defined values.
	M.Unit();
	_Rot.CreateMatrix3x3(M);
	M.k[3][0] = _Pos.x;
	M.k[3][1] = _Pos.y;
	M.k[3][2] = _Pos.z;
	return M;
}

// The rotation of a transform as a quaternion with w not negative.
CQuatfp32 RotationOf(const CMat4Dfp32& _M)
{
	CQuatfp32 Q;
	Q.CreateFromMatrix(_M);
	// A quaternion and its negation describe the same rotation, so flipping all four signs loses
	// nothing. The packed key stores only x, y and z, so the sign of w has to be settled before
	// packing.
	if (Q.w < 0.0f)
		Q = CQuatfp32(-Q.x, -Q.y, -Q.z, -Q.w);
	return Q;
}

CVec3Dfp32 TranslationOf(const CMat4Dfp32& _M) { return CVec3Dfp32(_M.k[3][0], _M.k[3][1], _M.k[3][2]); }

// Eight floats, 32 bytes. The field order must match ReadFullKey in CEnginePathKeys::Read, and the
// length must match the 32 bytes per key that Write counts.
void WriteFullKey(TList_Vector<uint8>& _lDest, fp32 _Time, const CMat4Dfp32& _M)
{
	CVec3Dfp32 Pos = TranslationOf(_M);
	CQuatfp32 Rot = RotationOf(_M);
	PutF32(_lDest, _Time);
	PutF32(_lDest, Pos.x);
	PutF32(_lDest, Pos.y);
	PutF32(_lDest, Pos.z);
	PutF32(_lDest, Rot.x);
	PutF32(_lDest, Rot.y);
	PutF32(_lDest, Rot.z);
	PutF32(_lDest, Rot.w);
}

// Five keys, for example, give five flag bytes and three zeros. Write adds the same padded length
// to its size.
void WriteFlags(TList_Vector<uint8>& _lDest, const CEnginePathKeys::CSequence& _Seq)
{
	int nKeys = _Seq.GetNumKeys();
	int nPadded = int(PaddedFlagBytes(nKeys));
	for (int i = 0; i < nPadded; i++)
		_lDest.Add(i < nKeys ? _Seq.m_lFlags[i] : uint8(0));
}
} // namespace

// ---------------------------------------------------------------------------------
// CEnginePathKeys
// ---------------------------------------------------------------------------------
void CEnginePathKeys::SetNumSequences(int _nSequences)
{
	if (_nSequences < 0)
		ThrowError_static("CEnginePathKeys::SetNumSequences", "Negative number of sequences.");
	m_lSequences.SetLen(_nSequences);
}

int CEnginePathKeys::Read(const uint8* _pData, int _Size)
{
	const char* pFunc = "CEnginePathKeys::Read";
	CByteReader R(_pData, _Size, pFunc);
	// The tag is only peeked at here and is consumed when it matches; otherwise the same four
	// bytes are read as the format word. The length test comes first, so null or short data is not
	// dereferenced.
	if (R.Remaining() >= 4 && MRTC_LoadLE32(_pData) == ENGINEPATH_TAG)
		R.U32();
	uint32 Format = R.U32();
	// For example, 0x000103E9 is version 1001 with key flags.
	int Version = int(Format & 0xffff);
	bool bFlags = (Format & ENGINEPATH_FORMAT_KEYFLAGS) != 0;
	if (Version != ENGINEPATH_VERSION_UNPACKED && Version != ENGINEPATH_VERSION_PACKED)
		return Version;

	// Every sequence takes at least its 4-byte key count.
	int32 nSequences = R.I32();
	// The product is formed in 64 bits, since a count of 0x40000000 would wrap to 0 in 32. A
	// negative count raises here too, and the list is sized only after the check.
	R.Need(int64(nSequences) * 4);
	SetNumSequences(nSequences);

	for (int iSeq = 0; iSeq < nSequences; iSeq++)
	{
		int32 nKeys = R.I32();
		if (nKeys < 0)
			ThrowError_static(pFunc, c_pCorrupt);
		// A packed sequence of 5 keys takes 2 x 32 + 3 x 16 = 112 bytes, plus 8 for padded flags
		// if present.
		int64 KeyBytes;
		if (Version == ENGINEPATH_VERSION_UNPACKED)
			KeyBytes = int64(nKeys) * ENGINEPATH_FULLKEY_SIZE;
		else
			KeyBytes = int64(nKeys > 2 ? 2 : nKeys) * ENGINEPATH_FULLKEY_SIZE +
				int64(nKeys > 2 ? nKeys - 2 : 0) * ENGINEPATH_PACKEDKEY_SIZE;
		// The whole sequence is checked before the lists grow, so a forged key count cannot ask
		// for more memory than the data justifies.
		R.Need(KeyBytes + (bFlags ? PaddedFlagBytes(nKeys) : 0));
		// Grow the lists in one step per sequence rather than 16 keys at a time.
		{
			CSequence& Seq = m_lSequences[iSeq];
			int Grow = nKeys > 16 ? nKeys : 16;
			Seq.m_lTimes.SetGrow(Grow);
			Seq.m_lTransforms.SetGrow(Grow);
			Seq.m_lFlags.SetGrow(Grow);
		}

		// Each field is read in its own statement because C++ does not fix the order in which
		// function arguments are evaluated. Keys go in with flag 0; stored flags are applied after
		// the sequence is complete.
		auto ReadFullKey = [&]()
		{
			fp32 Time = R.F32();
			CVec3Dfp32 Pos;
			Pos.x = R.F32();
			Pos.y = R.F32();
			Pos.z = R.F32();
			CQuatfp32 Rot;
			Rot.x = R.F32();
			Rot.y = R.F32();
			Rot.z = R.F32();
			Rot.w = R.F32();
			AddKey(iSeq, MakeTransform(Pos, Rot), Time, 0);
		};

		if (Version == ENGINEPATH_VERSION_UNPACKED)
		{
			for (int i = 0; i < nKeys; i++)
				ReadFullKey();
		}
		else
		{
			// First and last key in full, then the packed middle keys in time order.
			if (nKeys > 0)
				ReadFullKey();
			if (nKeys > 1)
				ReadFullKey();
			// AddKey sorts these in before the last key: stored order 0, 9, 1, 2 ends up as 0, 1,
			// 2, 9.
			for (int i = 2; i < nKeys; i++)
			{
				const uint8* pKey = R.Take(ENGINEPATH_PACKEDKEY_SIZE);
				AddKey(iSeq, MakeTransform(UnpackPosition(pKey), UnpackRotation(pKey)), UnpackTime(pKey), 0);
			}
		}

		// Flags are stored in time order, unlike packed keys, so they can be assigned only once
		// all keys are in the list.
		if (bFlags)
		{
			const uint8* pFlags = R.Take(int(PaddedFlagBytes(nKeys)));
			CSequence& Seq = m_lSequences[iSeq];
			// AddKey merges equal times, so the list can be shorter than nKeys but never longer;
			// pFlags therefore holds at least n bytes.
			int n = Seq.GetNumKeys();
			for (int i = 0; i < n; i++)
				Seq.m_lFlags[i] = pFlags[i];
		}
	}
	return Version;
}

void CEnginePathKeys::AddKey(int _iSeq, const CMat4Dfp32& _Transform, fp32 _Time, uint8 _Flag)
{
	CSequence& Seq = m_lSequences[_iSeq];

	CMat4Dfp32 M = _Transform;
	CVec3Dfp32 Pos = TranslationOf(M);
	Pos.SnapGrid(1.0f, 0.001f);
	M.k[3][0] = Pos.x;
	M.k[3][1] = Pos.y;
	M.k[3][2] = Pos.z;

	// The first key whose time is not less than the new time, by binary search over
	// the sorted times (a path read in time order appends in constant time).
	int Lo = 0, Hi = Seq.GetNumKeys();
	// Keys before Lo are earlier than _Time and keys from Hi on are not. With times 0, 1, 2, 4 and
	// a new time 3, Mid = 2 moves Lo to 3, then Mid = 3 moves Hi to 3, and the key goes in at
	// index 3.
	while (Lo < Hi)
	{
		int Mid = Lo + (Hi - Lo) / 2;
		if (Seq.m_lTimes[Mid] < _Time)
			Lo = Mid + 1;
		else
			Hi = Mid;
	}
	if (Lo < Seq.GetNumKeys() && Seq.m_lTimes[Lo] == _Time)
	{
		Seq.m_lTransforms[Lo] = M;
		return;
	}
	// All three lists take the insert at the same index; the rest of the class relies on them
	// staying parallel.
	Seq.m_lTimes.Insert(Lo, _Time);
	Seq.m_lTransforms.Insert(Lo, M);
	Seq.m_lFlags.Insert(Lo, _Flag);
}

void CEnginePathKeys::ReduceKeys(fp32 _Lod)
{
	const fp32 Threshold = _Lod + 0.0001f;
	for (int iSeq = 0; iSeq < m_lSequences.Len(); iSeq++)
	{
		CSequence& Seq = m_lSequences[iSeq];
		// No gap precedes the first key, so this start value keeps it from being dropped.
		fp32 PrevGap = FLT_MAX;
		int i = 0;
		// With _Lod 0.12 and times 0, 0.05, 0.10, 0.15, 0.20, the keys at 0.05 and 0.10 go. The
		// gap before 0.15 has then grown to 0.15, so that key stays, leaving 0, 0.15, 0.20. The
		// last key is never tested, and an empty sequence skips the loop.
		while (i < Seq.GetNumKeys() - 1)
		{
			fp32 Gap = Seq.m_lTimes[i + 1] - Seq.m_lTimes[i];
			if (Gap < Threshold && PrevGap < Threshold)
			{
				// The flag goes with its key so the three lists stay parallel.
				Seq.m_lTimes.Del(i);
				Seq.m_lTransforms.Del(i);
				Seq.m_lFlags.Del(i);
				// The next key slides into index i, so i stays put and the gap now reaches back to
				// the last kept key.
				PrevGap += Gap;
			}
			else
			{
				PrevGap = Gap;
				i++;
			}
		}
	}
}

bool CEnginePathKeys::Write(TList_Vector<uint8>& _lDest, bool _bPacked) const
{
	_lDest.SetLen(0);
	int nSequences = m_lSequences.Len();
	if (nSequences == 0 || (nSequences == 1 && m_lSequences[0].GetNumKeys() < 2))
		return false;

	// The format word has one flag bit for the whole path, so a single non-zero flag makes every
	// sequence carry flag bytes.
	bool bFlags = false;
	for (int iSeq = 0; iSeq < nSequences; iSeq++)
	{
		const CSequence& Seq = m_lSequences[iSeq];
		for (int i = 0; i < Seq.GetNumKeys(); i++)
		{
			if (Seq.m_lFlags[i])
				bFlags = true;
			// A middle key past 65535 ticks (or before 0) cannot be packed without
			// wrapping its time, so such a path keeps full keys throughout.
			if (_bPacked && i > 0 && i < Seq.GetNumKeys() - 1 && !EnginePath_TimeFitsPacked(Seq.m_lTimes[i]))
				_bPacked = false;
		}
	}

	// Tag, format word and sequence count. One packed sequence of 5 keys without flags comes to 12
	// + 4 + 64 + 48 = 128 bytes, against 176 unpacked.
	int64 Size = 12;
	for (int iSeq = 0; iSeq < nSequences; iSeq++)
	{
		int64 k = m_lSequences[iSeq].GetNumKeys();
		Size += 4;
		if (_bPacked)
			Size += (k > 0 ? 32 : 0) + (k > 1 ? 32 : 0) + (k > 2 ? 16 * (k - 2) : 0);
		else
			Size += 32 * k;
		if (bFlags)
			Size += PaddedFlagBytes(k);
	}
	if (Size > 0x7fffffff)
		ThrowError_static("CEnginePathKeys::Write", "Engine path too large.");
	_lDest.SetGrow(int(Size));

	PutU32(_lDest, ENGINEPATH_TAG);
	PutU32(_lDest, uint32(_bPacked ? ENGINEPATH_VERSION_PACKED : ENGINEPATH_VERSION_UNPACKED) |
		(bFlags ? uint32(ENGINEPATH_FORMAT_KEYFLAGS) : 0u));
	PutU32(_lDest, uint32(nSequences));
	for (int iSeq = 0; iSeq < nSequences; iSeq++)
	{
		const CSequence& Seq = m_lSequences[iSeq];
		int k = Seq.GetNumKeys();
		PutU32(_lDest, uint32(k));
		if (!_bPacked)
		{
			for (int i = 0; i < k; i++)
				WriteFullKey(_lDest, Seq.m_lTimes[i], Seq.m_lTransforms[i]);
		}
		else
		{
			if (k > 0)
				WriteFullKey(_lDest, Seq.m_lTimes[0], Seq.m_lTransforms[0]);
			// The last key precedes the middle ones because Read expects the two full keys first.
			if (k > 1)
				WriteFullKey(_lDest, Seq.m_lTimes[k - 1], Seq.m_lTransforms[k - 1]);
			for (int i = 1; i < k - 1; i++)
			{
				uint8 Key[ENGINEPATH_PACKEDKEY_SIZE];
				PackKey(Seq.m_lTimes[i], TranslationOf(Seq.m_lTransforms[i]), RotationOf(Seq.m_lTransforms[i]), Key);
				_lDest.Insertx(_lDest.Len(), Key, ENGINEPATH_PACKEDKEY_SIZE);
			}
		}
		if (bFlags)
			WriteFlags(_lDest, Seq);
	}
	// Catches a layout change made in the size sum or in the writing code but not in both.
	if (_lDest.Len() != Size)
		ThrowError_static("CEnginePathKeys::Write", "Internal error: engine-path size mismatch.");
	return true;
}

// ---------------------------------------------------------------------------------
// The "RESOURCE" entry
// ---------------------------------------------------------------------------------
bool OptimizeResourceData(const uint8* _pEntry, int _Size, fp32 _LodValue, TList_Vector<uint8>& _lDest,
	int* _pnPaths, int* _pOldBytes, int* _pNewBytes)
{
	const char* pFunc = "ProcessResources";
	_lDest.SetLen(0);
	if (_Size < 4 || !_pEntry || MRTC_LoadLE32(_pEntry) != RESOURCE_DATA_VERSION)
		return false;

	CByteReader R(_pEntry, _Size, pFunc);
	R.U32();
	int32 nResources = R.I32();
	// Covers the whole offset table and rejects a negative count, so the direct table loads below
	// stay inside the entry.
	R.Need(int64(nResources) * 4);

	// Each resource: its record must lie inside the entry.
	TList_Vector<TList_Vector<uint8>> llRecords;
	llRecords.SetLen(nResources);
	int nPaths = 0;
	int64 OldBytes = 0, NewBytes = 0;
	for (int i = 0; i < nResources; i++)
	{
		int32 Offset = int32(MRTC_LoadLE32(_pEntry + 8 + 4 * i));
		// The 64-bit sum keeps an offset near 0x7fffffff from wrapping past the test. Offsets need
		// not be in order or distinct; a record named twice is written twice.
		if (Offset < 0 || int64(Offset) + 4 > _Size)
			ThrowError_static(pFunc, c_pCorrupt);
		int32 Length = int32(MRTC_LoadLE32(_pEntry + Offset));
		if (Length < 0 || int64(Offset) + 4 + Length > _Size)
			ThrowError_static(pFunc, c_pCorrupt);
		const uint8* pData = _pEntry + Offset + 4;

		TList_Vector<uint8>& lRecord = llRecords[i];
		// The tag is the only sign of a path here, so data without it is copied byte for byte,
		// even though Read itself accepts untagged paths.
		if (Length < 4 || MRTC_LoadLE32(pData) != ENGINEPATH_TAG)
		{
			lRecord.Insertx(0, pData, Length);
			continue;
		}

		CEnginePathKeys Keys;
		int Version = Keys.Read(pData, Length);
		if (Version != ENGINEPATH_VERSION_UNPACKED && Version != ENGINEPATH_VERSION_PACKED)
			ThrowError_static(pFunc, CStr("Unknown version of engine-path data (%i)", Version).Str());
		Keys.ReduceKeys(_LodValue);
		// Fails for a path with no sequences, or with one sequence of fewer than two keys.
		// ReduceKeys cannot cause this, as it keeps both end keys.
		if (!Keys.Write(lRecord, true))
			ThrowError_static(pFunc, "Error while saving engine-path data");
		nPaths++;
		OldBytes += Length;
		NewBytes += lRecord.Len();
	}

	// Header, offset table, then the records back to back.
	int64 Total = 8 + 4 * int64(nResources);
	for (int i = 0; i < nResources; i++)
		Total += 4 + int64(llRecords[i].Len());
	if (Total > 0x7fffffff)
		ThrowError_static(pFunc, "Resource data too large.");
	_lDest.SetGrow(int(Total));
	PutU32(_lDest, RESOURCE_DATA_VERSION);
	PutU32(_lDest, uint32(nResources));
	// Two records of 10 and 6 bytes get offsets 16 and 30, for a total of 40; records follow each
	// other without alignment padding.
	uint32 Offset = 8 + 4 * uint32(nResources);
	for (int i = 0; i < nResources; i++)
	{
		PutU32(_lDest, Offset);
		Offset += 4 + uint32(llRecords[i].Len());
	}
	for (int i = 0; i < nResources; i++)
	{
		PutU32(_lDest, uint32(llRecords[i].Len()));
		if (llRecords[i].Len())
			_lDest.Insertx(_lDest.Len(), llRecords[i].GetBasePtr(), llRecords[i].Len());
	}

	// The counters are set only on success; a false return or an exception leaves them untouched.
	if (_pnPaths)
		*_pnPaths = nPaths;
	if (_pOldBytes)
		*_pOldBytes = int(OldBytes);
	if (_pNewBytes)
		*_pNewBytes = int(NewBytes);
	return true;
}

bool ProcessResources(CDataFile& _DestFile, const TList_Vector<uint8>& _lEntry, fp32 _LodValue)
{
	TList_Vector<uint8> lNew;
	int nPaths = 0, OldBytes = 0, NewBytes = 0;
	if (!OptimizeResourceData(_lEntry.GetBasePtr(), _lEntry.Len(), _LodValue, lNew, &nPaths, &OldBytes, &NewBytes))
		return false;
	if (OldBytes != NewBytes)
		LogToSystemLog(CStr("Optimized %d engine-paths from %d to %d bytes.", nPaths, OldBytes, NewBytes));

	// The entry is opened only after lNew is complete, because the optimiser may raise or decline.
	_DestFile.BeginEntry("RESOURCE");
	_DestFile.GetFile()->Write(lNew.GetBasePtr(), mint(lNew.Len()));
	_DestFile.EndEntry(0, 0);
	return true;
}
