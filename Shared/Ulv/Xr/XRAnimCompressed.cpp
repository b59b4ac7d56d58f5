// The compressed animation set: its sequences, evaluation, events and the stored
// "COMPRESSEDANIMATIONSET2" entry.
#include "XRAnimCompressed.h"
#include "XRAnim_Check.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

#include <cmath>
#include <cstring>

// Pools the data of many sequences in shared tables and finds a value by following positions:
// sequence record, track index, track word, index run, pooled quaternion or movement. The sequence
// methods hold almost no logic and pass their work to the container, giving themselves as the
// argument. Loading builds a scratch set, checks its positions and indices once, then copies the
// tables over, which is why evaluation can index them without further checks. Durations are
// derived after that copy, and event lookup depends on them. Writing stores the tables in the same
// order in which loading searches for them.
MRTC_IMPLEMENT_DYNAMIC(CXR_Anim_Compressed, CXR_Anim_Base);

static const fp32 ANIM_QUANT_SCALE = 32767.0f;
// The reciprocal of ANIM_QUANT_SCALE, so a stored 32767 comes back as 1.0 to within float
// precision. The two constants have to change together.
static const fp32 ANIM_QUANT_RESTORE = 3.0518509e-05f;
static const uint16 ANIM_COMPSEQ_VERSION = 0x0100;
// Element sizes of the stored tables.
static const int ANIM_QUAT_BYTES = 8;
// Three 32-bit floats. The table reader fills the vectors as one flat run of floats, so this also
// has to match their layout in memory.
static const int ANIM_MOVE_BYTES = 12;
// The smallest stored data key: version, time, empty text, five parameters.
static const int ANIM_DATAKEY_MIN_BYTES = 22;
// The smallest sequence record: a 0x103 header without texts and the compressed fields.
static const int ANIM_COMPSEQ_MIN_BYTES = 16 + 16;

// ---------------------------------------------------------------------------------
// Quantisation
// ---------------------------------------------------------------------------------
void Anim_QuantizeQuat(const CQuatfp32& _Q, CXR_Anim_Quatint16& _Dest)
{
	for (int i = 0; i < 4; i++)
	{
		// Example: 0.5 x 32767 = 16383.5, a tie, which rounds to the even 16384 and restores as
		// about 0.500015.
		fp32 v = _Q.k[i] * ANIM_QUANT_SCALE;
		int32 r = 0;
		// Only NaN differs from itself, so a NaN component skips the conversion and keeps r at 0.
		if (v == v)
		{
			// 2147483520 is the largest float below 2^31. Converting a larger one to int32 would
			// be undefined, so the limit is applied before the cast.
			if (v > 2147483520.0f)
				v = 2147483520.0f;
			else if (v < -2147483520.0f)
				v = -2147483520.0f;
			r = int32(std::nearbyint(v)); // ties to even in the default rounding mode
		}
		// Keeps the low 16 bits. The limits above guard the int32 conversion and not the 16-bit
		// range, so callers need components within -1 to 1.
		_Dest.k[i] = int16(uint16(uint32(r)));
	}
}

void Anim_RestoreQuat(const CXR_Anim_Quatint16& _Q, CQuatfp32& _Dest)
{
	for (int i = 0; i < 4; i++)
		_Dest.k[i] = fp32(_Q.k[i]) * ANIM_QUANT_RESTORE;
}

bool Anim_QuatNear(const CXR_Anim_Quatint16& _a, const CXR_Anim_Quatint16& _b, int _Tolerance)
{
	for (int i = 0; i < 4; i++)
	{
		// Widened to int because two 16-bit values can differ by up to 65535. The comparison goes
		// by component and sign, so q and -q count as far apart although they describe the same
		// rotation.
		int d = int(_a.k[i]) - int(_b.k[i]);
		if (d > _Tolerance || d < -_Tolerance)
			return false;
	}
	return true;
}

int CXR_Anim_QuatHash::GetBucket(const CXR_Anim_Quatint16& _Q)
{
	// The sign is extended to 32 bits before the unsigned shifts, so a negative component also
	// adds high bits that carry into the fields above its own. The final mask brings the sum back
	// into range.
	const uint32 x = uint32(int32(_Q.k[0])), y = uint32(int32(_Q.k[1]));
	const uint32 z = uint32(int32(_Q.k[2])), w = uint32(int32(_Q.k[3]));
	// Bits 13 to 15 of the components land at steps of 1, 8, 64 and 512 for x, y, z and w.
	// Identity (0, 0, 0, 32767) has w >> 13 = 3, which gives bucket 3 x 512 = 1536.
	const uint32 Sum = ((y >> 13) & 0x7FFFF) * 8 + ((z >> 13) & 0x7FFFF) * 64 + ((w >> 13) & 0x7FFFF) * 512 + (x >> 13);
	return int(Sum & (QUATHASH_BUCKETS - 1));
}

// ---------------------------------------------------------------------------------
// CXR_Anim_SequenceCompressed
// ---------------------------------------------------------------------------------
CXR_Anim_SequenceCompressed::CXR_Anim_SequenceCompressed(CXR_Anim_Compressed* _pContainer, int _iSequence)
	: m_iiRotTracks(0), m_iiMoveTracks(0), m_nRotTracks(0), m_nMoveTracks(0), m_iKeyTimes(0), m_nKeyFrames(0),
	  m_iDataKeys(0), m_nDataKeys(0), m_iSequence(uint16(_iSequence)), m_pContainer(_pContainer)
{
}

CXR_Anim_Keyframe* CXR_Anim_SequenceCompressed::GetFrame(int)
{
	ThrowError("GetFrame", "Illegal call.");
}

CXR_Anim_Keyframe* CXR_Anim_SequenceCompressed::GetFrameData(int)
{
	ThrowError("GetFrameData", "Illegal call.");
}

CXR_Anim_DataKey* CXR_Anim_SequenceCompressed::GetDataKey(int)
{
	// Nothing writes to it: every caller only reads an empty key.
	static CXR_Anim_DataKey s_EmptyKey;
	return &s_EmptyKey;
}

fp32 CXR_Anim_SequenceCompressed::GetDataKeyTime(int _iFrame)
{
	// _iFrame counts from the sequence's own first key time and has to stay below m_nKeyFrames,
	// because the pooled table may go on with the times of other sequences.
	return m_pContainer->m_lKeyTimes[int(m_iKeyTimes) + _iFrame];
}

void CXR_Anim_SequenceCompressed::EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot)
{
	m_pContainer->EvalRot(this, _Time, _pRot, _nRot);
}

void CXR_Anim_SequenceCompressed::EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove)
{
	m_pContainer->EvalMove(this, _Time, _pMove, _nMove);
}

void CXR_Anim_SequenceCompressed::Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove)
{
	m_pContainer->Eval(this, _Time, _pRot, _nRot, _pMove, _nMove);
}

void CXR_Anim_SequenceCompressed::EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	// Asks for one rotation and one movement, so a sequence without tracks gives identity and
	// zero. A time that is not finite leaves both outputs as they were.
	m_pContainer->Eval(this, _Time, &_Rot, 1, &_Move, 1);
}

void CXR_Anim_SequenceCompressed::GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	m_pContainer->GetTotalDelta(this, _Move, _Rot);
}

const CXR_Anim_DataKey* CXR_Anim_SequenceCompressed::GetEvents(fp32& _Time, fp32 _EndTime, int _Mask)
{
	return m_pContainer->GetEvents(this, _Time, _EndTime, _Mask);
}

void CXR_Anim_SequenceCompressed::Read(CCFile* _pFile, int)
{
	// The common header comes first, then the version word and the fields in exactly the order
	// Write stores them. From the version on that is 2+2+2+1+1+2+2+2+2 = 16 bytes, the second half
	// of ANIM_COMPSEQ_MIN_BYTES. Nothing here tests the positions against the tables; CheckTables
	// does that once the whole set is loaded.
	ReadData(_pFile, 0);
	uint16 Version;
	_pFile->ReadLE(Version);
	if (Version != ANIM_COMPSEQ_VERSION)
		ThrowError("Read", CStr("Unsupported sequence version %.4x", Version).Str());
	_pFile->ReadLE(m_iiRotTracks);
	_pFile->ReadLE(m_iiMoveTracks);
	_pFile->ReadLE(m_nRotTracks);
	_pFile->ReadLE(m_nMoveTracks);
	_pFile->ReadLE(m_iKeyTimes);
	_pFile->ReadLE(m_nKeyFrames);
	_pFile->ReadLE(m_iDataKeys);
	_pFile->ReadLE(m_nDataKeys);
}

void CXR_Anim_SequenceCompressed::Write(CCFile* _pFile, int) const
{
	WriteData(_pFile);
	_pFile->WriteLE(ANIM_COMPSEQ_VERSION);
	_pFile->WriteLE(m_iiRotTracks);
	_pFile->WriteLE(m_iiMoveTracks);
	// The track counts are single bytes, so a sequence can hold at most 255 rotation and 255
	// movement tracks.
	_pFile->WriteLE(m_nRotTracks);
	_pFile->WriteLE(m_nMoveTracks);
	_pFile->WriteLE(m_iKeyTimes);
	_pFile->WriteLE(m_nKeyFrames);
	_pFile->WriteLE(m_iDataKeys);
	_pFile->WriteLE(m_nDataKeys);
}

// ---------------------------------------------------------------------------------
// CXR_Anim_Compressed: evaluation
// ---------------------------------------------------------------------------------
CXR_Anim_Compressed::CXR_Anim_Compressed()
	: m_nQuatsOffered(0), m_nIndicesOffered(0), m_nTracksOrg(0), m_nTracksUnit(0), m_nTracksConst(0)
{
}

TPtr<CXR_Anim_SequenceData> CXR_Anim_Compressed::GetSequence(int _iSeq)
{
	// An index outside the set is answered with null instead of an error, so callers have to test
	// the result.
	if (!m_lspSequences.ValidPos(_iSeq))
		return nullptr;
	return m_lspSequences[_iSeq];
}

void CXR_Anim_Compressed::EvalRot(CXR_Anim_SequenceCompressed*, fp32, CQuatfp32*, int)
{
	ThrowError("EvalRot", "WTF is this used for?");
}

void CXR_Anim_Compressed::EvalMove(CXR_Anim_SequenceCompressed*, fp32, CVec3Dfp32*, int)
{
	ThrowError("EvalMove", "WTF is this used for?");
}

void CXR_Anim_Compressed::Eval(CXR_Anim_SequenceCompressed* _pSeq, fp32 _Time, CQuatfp32* _pRot, int _nRot,
	CVec3Dfp32* _pMove, int _nMove)
{
	// Returns before anything is written, so the caller's arrays keep their old contents. They
	// need valid values beforehand if such a time can occur.
	if (!std::isfinite(_Time))
	{
		ConsoleWrite(CStr("(CXR_Anim_Compressed::Eval) You sucked ass and sent an invalid float as time to this function."));
		return;
	}
	// Works on the smaller of what the sequence has and what the caller asked for. The loops at
	// the end fill the remaining outputs, so the arrays need room for _nRot and _nMove elements.
	const int nRot = (_pSeq->m_nRotTracks < _nRot) ? _pSeq->m_nRotTracks : _nRot;
	const int nMove = (_pSeq->m_nMoveTracks < _nMove) ? _pSeq->m_nMoveTracks : _nMove;
	const int nFrames = _pSeq->m_nKeyFrames;

	// The frame window is only needed for animated tracks of a sequence of two or more
	// key frames; constant and unit tracks, and a one-frame pose, give their stored
	// values at any time.
	int liFrames[4] = {0, 0, 0, 0};
	fp32 s = 0.0f, d0 = 0.0f, d1 = 0.0f, d2 = 0.0f;
	bool bWindow = false;
	if (nFrames >= 2)
	{
		// Fills in four neighbouring frame numbers and the fraction s between the middle two.
		// Without a window, animated tracks fall back to identity or zero below.
		bWindow = _pSeq->GetFrameWindow(_Time, liFrames, s);
		if (bWindow)
		{
			// Times of this sequence's frames, so the window's frame numbers index it directly. d1
			// is the length of the segment being interpolated; d0 and d2 are the lengths before
			// and after it and stay 0 where no neighbour exists.
			const fp32* pT = m_lKeyTimes.GetBasePtr() + _pSeq->m_iKeyTimes;
			d1 = pT[liFrames[2]] - pT[liFrames[1]];
			if (liFrames[0] < 0)
				liFrames[0] = -1;
			else
				d0 = pT[liFrames[1]] - pT[liFrames[0]];
			if (liFrames[3] >= nFrames)
				liFrames[3] = -1;
			else
				d2 = pT[liFrames[3]] - pT[liFrames[2]];
		}
	}

	// A missing neighbour (or one at the same time) has a tangent factor of 0, so its
	// key has no effect: the segment's own end key stands in for it.
	fp32 k0 = 0.0f, k1 = 0.0f;
	Anim_SplineFactors(d0, d1, d2, k0, k1);
	const fp32 s2 = s * s, s3 = s2 * s;
	// Replaces a missing outer frame with a valid one, so the run lookups below stay inside the
	// run. With 5 frames, a window of -1, 0, 1, 2 reads keys 0, 0, 1, 2, and a window of 2, 3, 4,
	// 5 reads keys 2, 3, 4, 4.
	const int f0 = (liFrames[0] >= 0) ? liFrames[0] : liFrames[1];
	const int f3 = (liFrames[3] >= 0) ? liFrames[3] : liFrames[2];
	const int f1 = liFrames[1], f2 = liFrames[2];

	const CXR_Anim_CompressedTrack* pTracks = m_lTracks.GetBasePtr();
	const uint16* piTracks = m_liTracks.GetBasePtr();
	const uint16* piQuats = m_liQuats.GetBasePtr();
	const CXR_Anim_Quatint16* pQuats = m_lQuats.GetBasePtr();
	for (int j = 0; j < nRot; j++)
	{
		// Resolves the track in two steps: the sequence's slot in m_liTracks names a word in
		// m_lTracks, and the word's low 30 bits give the start of its run in m_liQuats. 0x80000005
		// is a constant track whose single index is m_liQuats[5]. The constant bit is tested
		// before the unit bit, and CheckTables has to keep the same precedence.
		const CXR_Anim_CompressedTrack D = pTracks[piTracks[_pSeq->m_iiRotTracks + j]];
		const uint16* pRun = piQuats + (D & ANIM_COMPTRACK_POSMASK);
		if (D & ANIM_COMPTRACK_CONSTANT)
			Anim_RestoreQuat(pQuats[pRun[0]], _pRot[j]);
		else if (D & ANIM_COMPTRACK_UNIT)
			_pRot[j].Unit();
		else if (nFrames == 1)
			Anim_RestoreQuat(pQuats[pRun[0]], _pRot[j]);
		else if (!bWindow)
			_pRot[j].Unit();
		else
		{
			// A run holds one index per key frame, so the frame number is the offset into it.
			const CXR_Anim_Quatint16& q0 = pQuats[pRun[f0]];
			const CXR_Anim_Quatint16& q1 = pQuats[pRun[f1]];
			const CXR_Anim_Quatint16& q2 = pQuats[pRun[f2]];
			const CXR_Anim_Quatint16& q3 = pQuats[pRun[f3]];
			CQuatfp32& r = _pRot[j];
			// Components are blended as stored, with no sign change between neighbours. Keys that
			// follow each other in a run therefore need to lie in the same hemisphere, or the
			// curve swings through the wrong values.
			for (int c = 0; c < 4; c++)
				r.k[c] = Anim_Hermite(fp32(q0.k[c]) * ANIM_QUANT_RESTORE, fp32(q1.k[c]) * ANIM_QUANT_RESTORE,
					fp32(q2.k[c]) * ANIM_QUANT_RESTORE, fp32(q3.k[c]) * ANIM_QUANT_RESTORE, k0, k1, s, s2, s3);
			// Blending the components separately does not keep unit length, so the result is
			// scaled back to a rotation.
			r.Normalize();
		}
	}
	const CVec3Dfp32* pMoves = m_lMoves.GetBasePtr();
	for (int j = 0; j < nMove; j++)
	{
		// Movement tracks share m_lTracks and m_liQuats with the rotations. Only the last step
		// differs: the index found in the run points into m_lMoves.
		const CXR_Anim_CompressedTrack D = pTracks[piTracks[_pSeq->m_iiMoveTracks + j]];
		const uint16* pRun = piQuats + (D & ANIM_COMPTRACK_POSMASK);
		if (D & ANIM_COMPTRACK_CONSTANT)
			_pMove[j] = pMoves[pRun[0]];
		else if (D & ANIM_COMPTRACK_UNIT)
			_pMove[j] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		else if (nFrames == 1)
			_pMove[j] = pMoves[pRun[0]];
		else if (!bWindow)
			_pMove[j] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		else
		{
			const CVec3Dfp32 &p0 = pMoves[pRun[f0]], &p1 = pMoves[pRun[f1]], &p2 = pMoves[pRun[f2]], &p3 = pMoves[pRun[f3]];
			for (int c = 0; c < 3; c++)
				_pMove[j].k[c] = Anim_Hermite(p0.k[c], p1.k[c], p2.k[c], p3.k[c], k0, k1, s, s2, s3);
		}
	}
	// Starts at 0 when the clamped count is negative, which happens if the caller passes a
	// negative count.
	for (int j = (nRot > 0 ? nRot : 0); j < _nRot; j++)
		_pRot[j].Unit();
	for (int j = (nMove > 0 ? nMove : 0); j < _nMove; j++)
		_pMove[j] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CXR_Anim_Compressed::GetTotalDelta(CXR_Anim_SequenceCompressed* _pSeq, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	// Set first, so an early return or a track without motion leaves zero movement and identity.
	_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Rot.Unit();
	const int n = _pSeq->m_nKeyFrames;
	// With fewer than two key frames there is no first and last key to compare.
	if (n < 2)
		return;
	if (_pSeq->m_nRotTracks > 0)
	{
		const CXR_Anim_CompressedTrack D = m_lTracks[m_liTracks[_pSeq->m_iiRotTracks]];
		// Below ANIM_COMPTRACK_UNIT both flag bits are clear, so the track is animated and the
		// word is itself the run position, with no mask needed. For D = 40 and 6 frames the first
		// and last indices are at 40 and 45. Only the first rotation track and the first movement
		// track count towards the delta.
		if (D < ANIM_COMPTRACK_UNIT)
		{
			CQuatfp32 First, Last;
			Anim_RestoreQuat(m_lQuats[m_liQuats[int(D)]], First);
			Anim_RestoreQuat(m_lQuats[m_liQuats[int(D) + n - 1]], Last);
			// Combines the last rotation with the inverse of the first, which leaves the change
			// between them and not the final pose.
			First.Inverse();
			Last.Multiply(First, _Rot);
		}
	}
	if (_pSeq->m_nMoveTracks > 0)
	{
		const CXR_Anim_CompressedTrack D = m_lTracks[m_liTracks[_pSeq->m_iiMoveTracks]];
		if (D < ANIM_COMPTRACK_UNIT)
			_Move = m_lMoves[m_liQuats[int(D) + n - 1]] - m_lMoves[m_liQuats[int(D)]];
	}
}

const CXR_Anim_DataKey* CXR_Anim_Compressed::GetEvents(CXR_Anim_SequenceCompressed* _pSeq, fp32& _Time,
	fp32 _EndTime, int _Mask)
{
	const int n = _pSeq->m_nDataKeys;
	if (n == 0)
		return nullptr;
	// -1 stands for the end of the sequence. This has to come before the range test, which would
	// otherwise reject it as lying before _Time.
	if (_EndTime == -1.0f)
		_EndTime = _pSeq->m_Duration;
	// A range outside the sequence gives null and leaves _Time unchanged. Callers that step past
	// the last key end here as well.
	if (_Time < 0.0f || _EndTime > _pSeq->m_Duration || _Time > _EndTime)
		return nullptr;
	// Comparisons with NaN are false, so a NaN time passes the range test above and has to be
	// caught separately.
	if (!(_Time == _Time) || !(_EndTime == _EndTime))
		return nullptr;
	const CXR_Anim_DataKey* pKeys = m_lDataKeys.GetBasePtr() + _pSeq->m_iDataKeys;
	int i = 0;
	// Skips keys more than 0.0001 before _Time, so a key right at the start time still counts. The
	// search relies on the keys being in ascending time order.
	while (i < n && _Time - pKeys[i].m_Time > 0.0001f)
		i++;
	// The end is exclusive: a key at _EndTime is left for the range that starts there, so
	// adjoining ranges do not both report it.
	for (; i < n && pKeys[i].m_Time < _EndTime - 0.0001f; i++)
	{
		if (!pKeys[i].MatchesEvents(_Mask))
			continue;
		// Moves _Time past the key found, so the caller can repeat the call to get the next one.
		// With keys at 0.2 and 0.6 and an end of 1.0, the first call from 0 returns the first key
		// and sets 0.4, the second returns the other and sets 1.6, and the third gives null.
		_Time = (i + 1 < n) ? (pKeys[i].m_Time + pKeys[i + 1].m_Time) * 0.5f : pKeys[i].m_Time + 1.0f;
		// Points into m_lDataKeys, so it is valid only while that table is unchanged.
		return &pKeys[i];
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
void CXR_Anim_Compressed::InitSequenceDurations()
{
	for (int i = 0; i < m_lspSequences.Len(); i++)
	{
		CXR_Anim_SequenceCompressed* pSeq = static_cast<CXR_Anim_SequenceCompressed*>(m_lspSequences[i].Get());
		if (!pSeq)
			continue;
		// Key times are absolute, so the last one is the length. This overwrites whatever
		// m_Duration held and needs the key-time table in place first.
		pSeq->m_Duration = (pSeq->m_nKeyFrames >= 2) ? m_lKeyTimes[pSeq->m_iKeyTimes + pSeq->m_nKeyFrames - 1] : 0.05f;
	}
}

namespace
{
// Reads the table entry _pName (found forward at the current level) into _lTable:
// its first user word is the element count, checked against the entry's bytes.
template <class T, class FRead>
void AnimReadTable(CDataFile* _pDFile, const char* _pName, int _ElementBytes, TList_Vector<T>& _lTable,
	const CStr& _FileName, FRead _Read)
{
	// The search only goes forward, so tables have to be requested in the order they were written.
	if (!_pDFile->GetNext(_pName))
		ThrowError_static("Read", CStr("No %s entry.", _pName).Str());
	const int32 n = _pDFile->GetUserData();
	// The product is taken in 64 bits. In 32 bits, 0x40000000 elements of 4 bytes would wrap to 0
	// and pass the test.
	if (n < 0 || int64(n) * _ElementBytes > int64(_pDFile->GetEntrySize()))
		ThrowError_static("Read", CStr("Stored count %d of %s is more than the entry holds. (%s)", n, _pName,
									 _FileName.Str()).Str());
	spCCFile spFile = _pDFile->GetFile();
	Anim_CheckCount(spFile, n, _ElementBytes, "Read");
	_lTable.SetLen(n);
	// An empty table skips the callback, since some callbacks take the address of element 0.
	if (n)
		_Read(spFile.Get(), _lTable.GetBasePtr(), n);
}
} // namespace

int CXR_Anim_Compressed::ReadMultiFormat(CDataFile* _pDFile, int _Flags)
{
	MRTC_ProfileScope Scope("CXR_Anim_Compressed::Read", "XR_ANIM");
	// Fetched before the search only to learn the file name for the error messages.
	spCCFile spFile = _pDFile->GetFile();
	const CStr FileName = spFile ? spFile->GetFileName() : CStr();
	if (!_pDFile->GetNext("COMPRESSEDANIMATIONSET2"))
		ThrowError("Read", CStr("No COMPRESSEDANIMATIONSET2 entry. (%s)", FileName.Str()).Str());
	// Read while still on the set's own entry, before the descent into its sub-directory moves to
	// another one.
	const int32 nSeq = _pDFile->GetUserData();
	if (!_pDFile->GetSubDir())
		ThrowError("Read", CStr("Invalid COMPRESSEDANIMATIONSET2 entry. (%s)", FileName.Str()).Str());

	// Everything is read into a set of its own and taken over once it is checked, so a
	// damaged file leaves this set as it was.
	TPtr<CXR_Anim_Compressed> spNew = new CXR_Anim_Compressed;
	if (!spNew)
		ThrowMemError("Read");
	CXR_Anim_Compressed& N = *spNew;
	try
	{
		// The calls follow the order in Write. The callback reads the whole table as a flat array
		// of four 16-bit values per quaternion, so the element type must hold just those four
		// without padding.
		AnimReadTable(_pDFile, "QUATERNIONS", ANIM_QUAT_BYTES, N.m_lQuats, FileName,
			[](CCFile* _pF, CXR_Anim_Quatint16* _p, int _n) { _pF->ReadLE(&_p[0].k[0], _n * 4); });
		AnimReadTable(_pDFile, "MOVES", ANIM_MOVE_BYTES, N.m_lMoves, FileName,
			[](CCFile* _pF, CVec3Dfp32* _p, int _n) { _pF->ReadLE(&_p[0].k[0], _n * 3); });
		AnimReadTable(_pDFile, "TRACKINDICES", 2, N.m_liTracks, FileName,
			[](CCFile* _pF, uint16* _p, int _n) { _pF->ReadLE(_p, _n); });
		AnimReadTable(_pDFile, "QUATERNIONINDICES", 2, N.m_liQuats, FileName,
			[](CCFile* _pF, uint16* _p, int _n) { _pF->ReadLE(_p, _n); });
		AnimReadTable(_pDFile, "KEYFRAMETIMES", 4, N.m_lKeyTimes, FileName,
			[](CCFile* _pF, fp32* _p, int _n) { _pF->ReadLE(_p, _n); });
		AnimReadTable(_pDFile, "TRACKS", 4, N.m_lTracks, FileName,
			[](CCFile* _pF, CXR_Anim_CompressedTrack* _p, int _n) { _pF->ReadLE(_p, _n); });
		// Data keys vary in length, so the count can only be tested against their smallest size.
		// The keys are then read one after another, each starting where the previous one ended.
		AnimReadTable(_pDFile, "DATAKEYS", ANIM_DATAKEY_MIN_BYTES, N.m_lDataKeys, FileName,
			[](CCFile* _pF, CXR_Anim_DataKey* _p, int _n) {
				for (int i = 0; i < _n; i++)
					_p[i].Read(_pF);
			});

		if (!_pDFile->GetNext("SEQUENCES"))
			ThrowError("Read", CStr("No SEQUENCES entry. (%s)", FileName.Str()).Str());
		const int32 n = _pDFile->GetUserData();
		// The sequence count is stored twice, on the set's entry and on SEQUENCES, and the two
		// have to agree.
		if (n != nSeq)
			ThrowError("Read", CStr("The set names %d sequences, its SEQUENCES entry %d. (%s)", nSeq, n,
								   FileName.Str()).Str());
		// Sequence numbers are kept in 16 bits, so 65535 is the highest index that fits.
		if (n > 65536)
			ThrowError("Read", CStr("Too many sequences (%d). (%s)", n, FileName.Str()).Str());
		spCCFile spSeqFile = _pDFile->GetFile();
		Anim_CheckCount(spSeqFile, n, ANIM_COMPSEQ_MIN_BYTES, "Read");
		N.m_lspSequences.SetLen(n);
		for (int i = 0; i < n; i++)
		{
			// The record gets this set as its container and not the scratch set N, because N goes
			// away on return while the records live on here. Until the tables are copied below,
			// these records must not be evaluated.
			TPtr<CXR_Anim_SequenceCompressed> spSeq = new CXR_Anim_SequenceCompressed(this, i);
			if (!spSeq)
				ThrowMemError("Read");
			spSeq->Read(spSeqFile, _Flags);
			N.m_lspSequences[i] = spSeq.Get();
		}
		// Has to run before the takeover, which assumes checked tables.
		N.CheckTables(FileName);
	}
	catch (CCException& _Ex)
	{
		// Faults of the file layer and the key readers get the file's name.
		CStr Message = _Ex.GetMessage();
		// Messages raised in this file often name the file already; the search avoids adding it
		// twice.
		if (FileName.Len() && Message.Find(FileName.Str()) < 0)
			ThrowError_static(_Ex.GetFunction(), CStr("%s (%s)", Message.Str(), FileName.Str()).Str());
		throw;
	}
	// Climbs back out of the sub-directory, so the caller continues at the level it started from.
	_pDFile->GetParent();

	// The tables and the sequence records belong together, since the records hold positions into
	// these exact tables. Replacing only some of them would leave positions that were checked
	// against other data.
	m_lQuats = N.m_lQuats;
	m_lMoves = N.m_lMoves;
	m_liTracks = N.m_liTracks;
	m_liQuats = N.m_liQuats;
	m_lKeyTimes = N.m_lKeyTimes;
	m_lTracks = N.m_lTracks;
	m_lDataKeys = N.m_lDataKeys;
	m_lspSequences = N.m_lspSequences;
	// Comes after the copy because it reads this set's own sequences and key times.
	InitSequenceDurations();
	return 1;
}

// Every position a sequence holds, and every index its runs hold, lies inside its
// table, so evaluation never leaves one.
void CXR_Anim_Compressed::CheckTables(const CStr& _FileName) const
{
	// Throws, so the code after a failed test is not reached. The lookups below rely on that.
	// Sequence -1 marks a fault of the set as a whole.
	auto Fail = [&](int _iSeq, const char* _pWhat) {
		ThrowError("Read", CStr("Corrupt compressed animation set: sequence %d %s. (%s)", _iSeq, _pWhat,
							   _FileName.Str()).Str());
	};
	// Track indices are tested first because the loop below uses them to fetch track words without
	// testing them again.
	const int nTracks = m_lTracks.Len();
	for (int i = 0; i < m_liTracks.Len(); i++)
		if (m_liTracks[i] >= nTracks)
			Fail(-1, "table: a track index lies outside the tracks");
	for (int i = 0; i < m_lspSequences.Len(); i++)
	{
		const CXR_Anim_SequenceCompressed* pSeq = static_cast<const CXR_Anim_SequenceCompressed*>(m_lspSequences[i].Get());
		const int nFrames = pSeq->m_nKeyFrames;
		// The sum is formed in int, so position 65530 with 10 frames gives 65540 and not a wrapped
		// 4. The position has to be in range even when the sequence has no key frames, whereas the
		// data-key position is ignored when its count is 0.
		if (int(pSeq->m_iKeyTimes) + nFrames > m_lKeyTimes.Len())
			Fail(i, "key times lie outside the key-time table");
		if (pSeq->m_nDataKeys && int(pSeq->m_iDataKeys) + pSeq->m_nDataKeys > m_lDataKeys.Len())
			Fail(i, "data keys lie outside the data-key table");
		for (int Kind = 0; Kind < 2; Kind++)
		{
			const int iFirst = Kind ? pSeq->m_iiMoveTracks : pSeq->m_iiRotTracks;
			const int n = Kind ? pSeq->m_nMoveTracks : pSeq->m_nRotTracks;
			// Rotation and movement runs sit in the same index table but refer to different pools,
			// so the limit for their values depends on the kind of track.
			const int nValues = Kind ? m_lMoves.Len() : m_lQuats.Len();
			if (iFirst + n > m_liTracks.Len())
				Fail(i, "tracks lie outside the track-index table");
			for (int j = 0; j < n; j++)
			{
				const CXR_Anim_CompressedTrack D = m_lTracks[m_liTracks[iFirst + j]];
				// Unit tracks are evaluated without a lookup, so their position bits are not
				// tested. A word with both flags set counts as constant, as in Eval.
				if ((D & ANIM_COMPTRACK_UNIT) && !(D & ANIM_COMPTRACK_CONSTANT))
					continue;
				// A constant track, and an animated one of a one-frame pose, use one entry.
				const int64 nRun = (D & ANIM_COMPTRACK_CONSTANT) ? 1 : nFrames;
				const int64 iRun = D & ANIM_COMPTRACK_POSMASK;
				// An animated track at position 16 in a 4-frame sequence needs entries 16 to 19.
				// With no key frames the run is empty, and Eval then gives identity or zero
				// without reading it.
				if (iRun + nRun > m_liQuats.Len())
					Fail(i, "a track's run lies outside the index table");
				for (int64 k = 0; k < nRun; k++)
					if (m_liQuats[int(iRun + k)] >= nValues)
						Fail(i, Kind ? "a track's run names a movement outside the table"
									 : "a track's run names a quaternion outside the table");
			}
		}
	}
}

int CXR_Anim_Compressed::Read(const char* _pFileName, int _Flags)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("Read");
	spDFile->Open(_pFileName);
	// Runs before the name is set, so an exception in loading leaves m_ContainerName as it was.
	ReadMultiFormat(spDFile, _Flags);
	spDFile->Close();
	m_ContainerName = _pFileName;
	return 1;
}

// ---------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------
void CXR_Anim_Compressed::Write(CDataFile* _pDFile, int _Flags)
{
	// This entry carries only the sequence count as its user word; the tables follow in its
	// sub-directory. Their order is part of the format, because the reader searches forward, and
	// each table's user word is the element count that the reader tests.
	_pDFile->BeginEntry("COMPRESSEDANIMATIONSET2");
	_pDFile->EndEntry(m_lspSequences.Len(), 0);
	_pDFile->BeginSubDir();

	_pDFile->BeginEntry("QUATERNIONS");
	// Written element by element as four plain 16-bit values, the same flat layout the reader
	// loads in one call.
	for (int i = 0; i < m_lQuats.Len(); i++)
		_pDFile->GetFile()->WriteLE(m_lQuats[i].k, 4);
	_pDFile->EndEntry(m_lQuats.Len(), 256);

	_pDFile->BeginEntry("MOVES");
	for (int i = 0; i < m_lMoves.Len(); i++)
		_pDFile->GetFile()->WriteLE(m_lMoves[i].k, 3);
	_pDFile->EndEntry(m_lMoves.Len(), 256);

	_pDFile->BeginEntry("TRACKINDICES");
	_pDFile->GetFile()->WriteLE(m_liTracks.GetBasePtr(), m_liTracks.Len());
	_pDFile->EndEntry(m_liTracks.Len(), 256);

	_pDFile->BeginEntry("QUATERNIONINDICES");
	_pDFile->GetFile()->WriteLE(m_liQuats.GetBasePtr(), m_liQuats.Len());
	_pDFile->EndEntry(m_liQuats.Len(), 256);

	_pDFile->BeginEntry("KEYFRAMETIMES");
	_pDFile->GetFile()->WriteLE(m_lKeyTimes.GetBasePtr(), m_lKeyTimes.Len());
	_pDFile->EndEntry(m_lKeyTimes.Len(), 256);

	_pDFile->BeginEntry("TRACKS");
	_pDFile->GetFile()->WriteLE(m_lTracks.GetBasePtr(), m_lTracks.Len());
	_pDFile->EndEntry(m_lTracks.Len(), 256);

	_pDFile->BeginEntry("DATAKEYS");
	for (int i = 0; i < m_lDataKeys.Len(); i++)
		m_lDataKeys[i].Write(_pDFile->GetFile());
	_pDFile->EndEntry(m_lDataKeys.Len(), 256);

	_pDFile->BeginEntry("SEQUENCES");
	for (int i = 0; i < m_lspSequences.Len(); i++)
	{
		const CXR_Anim_SequenceCompressed* pSeq = static_cast<const CXR_Anim_SequenceCompressed*>(m_lspSequences[i].Get());
		// Each slot is used without a null test, so the set may not contain empty sequence
		// pointers when it is written. The records follow each other in index order, which is how
		// the reader numbers them again.
		pSeq->Write(_pDFile->GetFile(), _Flags);
	}
	_pDFile->EndEntry(m_lspSequences.Len(), 256);

	_pDFile->EndSubDir();
}

void CXR_Anim_Compressed::WriteFile(const char* _pFileName, int _Flags)
{
	// The callback runs while Anim_WriteDataFile is still on the stack, so capturing the flags by
	// reference is sound.
	Anim_WriteDataFile(_pFileName, [&](CDataFile* _pDFile) { Write(_pDFile, _Flags); });
}
