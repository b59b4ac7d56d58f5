// Sequence evaluation, looping and events, and the keyframe sequence in memory.
#include "XRAnim.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

#include <cstring>

// Plays keyframed rotations and moves: it finds the frames around a time, blends them into one
// pose and looks up the events on the way. The sequence base does the arithmetic and reaches
// frames and keys through accessors, which the in-memory sequence answers from its frame list.
// Initialize has to run after the frames are in place, since it turns stored lengths into start
// times, sets the duration and aligns the rotations that the blending relies on. Eval takes the
// time as given; GetLoopedTime is the separate step that folds a running time into the duration.
MRTC_IMPLEMENT_DYNAMIC(CXR_Anim_Keyframe, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CXR_Anim_SequenceData, CReferenceCount);
// The class table records the keyframe and track sequences under CReferenceCount.
MRTC_IMPLEMENT_DYNAMIC(CXR_Anim_Sequence, CReferenceCount);

// ---------------------------------------------------------------------------------
// Data keys and key frames
// ---------------------------------------------------------------------------------
CXR_Anim_DataKey::CXR_Anim_DataKey() : m_Time(0.0f), m_Param4(0)
{
	for (int i = 0; i < 4; i++)
		m_Params[i] = 0;
}

// The base is built fresh, so the copy starts with a reference count of its own.
CXR_Anim_DataKey::CXR_Anim_DataKey(const CXR_Anim_DataKey& _Other) : CReferenceCount()
{
	*this = _Other;
}

// Only the content is assigned; the reference count belongs to the object and stays.
CXR_Anim_DataKey& CXR_Anim_DataKey::operator=(const CXR_Anim_DataKey& _Other)
{
	m_Time = _Other.m_Time;
	m_Text = _Other.m_Text;
	for (int i = 0; i < 4; i++)
		m_Params[i] = _Other.m_Params[i];
	m_Param4 = _Other.m_Param4;
	return *this;
}

bool CXR_Anim_DataKey::HasParams() const
{
	return m_Params[0] || m_Params[1] || m_Params[2] || m_Params[3] || m_Param4;
}

// Bit 0 of the mask asks for the text, bits 1 to 4 for m_Params[0] to [3] and bit 5 for m_Param4.
// A value of 0 means no event, so mask 0x06 matches a key whose m_Params[0] or m_Params[1] is set.
bool CXR_Anim_DataKey::MatchesEvents(int _Mask) const
{
	return ((_Mask & 0x01) && m_Text.Len() > 0) || ((_Mask & 0x02) && m_Params[0]) || ((_Mask & 0x04) && m_Params[1]) ||
		((_Mask & 0x08) && m_Params[2]) || ((_Mask & 0x10) && m_Params[3]) || ((_Mask & 0x20) && m_Param4);
}

// _Frame must be another frame, because the lists here are replaced before the source's are read.
void CXR_Anim_Keyframe::Copy(const CXR_Anim_Keyframe& _Frame)
{
	m_DataKey = _Frame.m_DataKey;
	// New lists: a copy never shares its keys with the source.
	m_lRotKeys = TList_Vector<CXR_Anim_RotKey>();
	m_lRotKeys.Add(_Frame.m_lRotKeys);
	m_lMoveKeys = TList_Vector<CXR_Anim_MoveKey>();
	m_lMoveKeys.Add(_Frame.m_lMoveKeys);
}

TPtr<CXR_Anim_Keyframe> CXR_Anim_Keyframe::Duplicate() const
{
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	if (!spFrame)
		ThrowMemError("Duplicate");
	spFrame->Copy(*this);
	return spFrame;
}

void Anim_LerpTracks(const CQuatfp32* _pRotA, const CQuatfp32* _pRotB, CQuatfp32* _pRotDest, int _nRot,
	const CVec3Dfp32* _pMoveA, const CVec3Dfp32* _pMoveB, CVec3Dfp32* _pMoveDest, int _nMove, fp32 _t)
{
	for (int i = 0; i < _nRot; i++)
		_pRotA[i].Lerp(_pRotB[i], _t, _pRotDest[i]);
	for (int i = 0; i < _nMove; i++)
		_pMoveA[i].Lerp(_pMoveB[i], _t, _pMoveDest[i]);
}

// ---------------------------------------------------------------------------------
// CXR_Anim_Quatint16
// ---------------------------------------------------------------------------------
int16 CXR_Anim_Quatint16::Pack(fp32 _x)
{
	// Floats from 512 to 1024 lie 1/16384 apart, so adding _x to 768 rounds it to that step, and
	// the difference of the two bit patterns is _x * 16384. For 0.5 the sum 768.5 gives 8192. An
	// int16 holds results for _x from -2 up to just below 2.
	fp32 Base = 768.0f;
	fp32 Sum = Base + _x;
	uint32 a, b;
	memcpy(&a, &Sum, 4);
	memcpy(&b, &Base, 4);
	return int16(uint16(a - b));
}

void CXR_Anim_Quatint16::Create(const CQuatfp32& _Q)
{
	for (int i = 0; i < 4; i++)
		k[i] = Pack(_Q.k[i] * 1.0f);
}

void CXR_Anim_Quatint16::Create(const CMat4Dfp32& _Mat)
{
	CQuatfp32 q;
	q.CreateFromMatrix(_Mat);
	Create(q);
}

void CXR_Anim_Quatint16::Unit()
{
	k[0] = k[1] = k[2] = 0;
	// 16384 is 1.0 in this format, which makes w one and the rotation the identity.
	k[3] = 16384;
}

void CXR_Anim_Quatint16::GetQuat(CQuatfp32& _Q) const
{
	// Undoes Pack up to its rounding; the quaternion is not normalised again.
	for (int i = 0; i < 4; i++)
		_Q.k[i] = fp32(k[i]) / 16384.0f;
}

void CXR_Anim_Quatint16::GetMatrix(CMat4Dfp32& _Mat) const
{
	CQuatfp32 q;
	GetQuat(q);
	_Mat.Unit();
	q.CreateMatrix3x3(_Mat);
}

// ---------------------------------------------------------------------------------
// CXR_Anim_SequenceData
// ---------------------------------------------------------------------------------
CXR_Anim_SequenceData::CXR_Anim_SequenceData() : m_Duration(0.0f), m_Flags(0), m_TimeFormat(0)
{
}

// Time format 0 also tells the next Initialize to read the frame times as lengths.
void CXR_Anim_SequenceData::ResetHeader()
{
	m_Duration = 0.0f;
	m_Flags = 0;
	m_TimeFormat = 0;
}

// Rounds towards zero, 2.7 to 2 and -2.7 to -2. NaN gives 0 and values beyond the int32 range stop
// at its ends, where a plain conversion would be undefined.
int32 CXR_Anim_SequenceData::TruncToInt(fp32 _x)
{
	if (!(_x == _x))
		return 0;
	if (_x >= 2147483520.0f)
		return 2147483647;
	if (_x <= -2147483520.0f)
		return -2147483647 - 1;
	return (_x >= 0.0f) ? M_FloorToInt(_x) : M_CeilToInt(_x);
}

// The last frame has no successor and lasts 0, as does an index out of range; Eval reads that 0 as
// a missing neighbour.
fp32 CXR_Anim_SequenceData::GetFrameDuration(int _iFrame)
{
	int n = GetNumFrames();
	if (_iFrame < 0 || _iFrame >= n - 1)
		return 0.0f;
	return GetFrameTime(_iFrame + 1) - GetFrameTime(_iFrame);
}

// Works on start times, so it belongs after Initialize. With frames at 0, 1, 2, 3, setting frame 1
// to 1.5 moves the later ones to 2.5 and 3.5; with _bOnlyThisFrame only frame 2 moves, and its own
// length shrinks to 0.5.
void CXR_Anim_SequenceData::SetFrameDuration(int _iFrame, fp32 _Length, bool _bOnlyThisFrame)
{
	int n = GetNumFrames();
	if (_iFrame >= 0 && _iFrame < n - 1)
	{
		fp32 Delta = _Length - GetFrameDuration(_iFrame);
		int iLast = _bOnlyThisFrame ? _iFrame + 1 : n - 1;
		for (int i = _iFrame + 1; i <= iLast; i++)
		{
			CXR_Anim_Keyframe* pFrame = GetFrameData(i);
			if (pFrame)
				pFrame->m_DataKey.m_Time += Delta;
		}
	}
	if (n > 0)
		m_Duration = GetFrameTime(n - 1);
}

void CXR_Anim_SequenceData::SetLoopType(int _Type)
{
	// The other flags are kept. _Type is not masked, so it must fit its bit field.
	m_Flags = uint16((m_Flags & ~ANIMFLAGS_LOOPTYPE_MASK) | (_Type << ANIMFLAGS_LOOPTYPE_SHIFT));
}

bool CXR_Anim_SequenceData::IsPlaying(fp32 _Time) const
{
	if (m_Flags & ANIMFLAGS_LOOPING)
		return true;
	return _Time < m_Duration;
}

void CXR_Anim_SequenceData::Initialize()
{
	// The looping flag that IsPlaying tests follows from the loop type here, not in SetLoopType.
	if (GetLoopType() == 1)
		m_Flags |= ANIMFLAGS_LOOPING;
	int n = GetNumFrames();
	if (!n)
		return;
	// In format 0 m_Time holds a frame's length. Lengths 1, 2, 3 become start times 0, 1, 3 and
	// the last length is dropped. Setting the format to 1 keeps a second call from summing again.
	if (m_TimeFormat == 0)
	{
		fp32 Sum = 0.0f;
		for (int i = 0; i < n; i++)
		{
			CXR_Anim_Keyframe* pFrame = GetFrameData(i);
			fp32 Length = pFrame->m_DataKey.m_Time;
			pFrame->m_DataKey.m_Time = Sum;
			if (i < n - 1)
				Sum += Length;
		}
		m_TimeFormat = 1;
	}
	// A single frame still gets a small length, so that GetLoopedTime has something to divide by.
	m_Duration = (n >= 2) ? GetFrameTime(n - 1) : 0.05f;
	AlignRotations();
}

// q and -q are the same rotation, but blending by components between opposite signs would take the
// long way round. Frames are handled in order, so each is compared with a predecessor that is
// already aligned.
void CXR_Anim_SequenceData::AlignRotations()
{
	int n = GetNumFrames();
	CXR_Anim_Keyframe* pPrev = nullptr;
	for (int i = 0; i < n; i++)
	{
		CXR_Anim_Keyframe* pFrame = GetFrameData(i);
		if (!pFrame)
			continue;
		// The first frame is compared with itself and so stays as it is.
		if (!pPrev)
			pPrev = pFrame;
		int nKeys = pFrame->m_lRotKeys.Len();
		if (pPrev->m_lRotKeys.Len() < nKeys)
			nKeys = pPrev->m_lRotKeys.Len();
		CXR_Anim_RotKey* pKeys = pFrame->m_lRotKeys.GetBasePtr();
		const CXR_Anim_RotKey* pPrevKeys = pPrev->m_lRotKeys.GetBasePtr();
		for (int j = 0; j < nKeys; j++)
		{
			if (pPrevKeys[j].m_Rot.DotProd(pKeys[j].m_Rot) < 0.0f)
			{
				for (int c = 0; c < 4; c++)
					pKeys[j].m_Rot.k[c] = -pKeys[j].m_Rot.k[c];
			}
		}
		pPrev = pFrame;
	}
}

bool CXR_Anim_SequenceData::GetFrameAndFraction(fp32 _Time, int& _iFrame, fp32& _Fraction)
{
	return FindFrame(_Time, GetNumFrames(), [this](int _i) { return GetDataKeyTime(_i); }, _iFrame, _Fraction);
}

// Gives the found frame in slot 1, the one before it in slot 0 and the next two after it. The
// outer indices may leave the range: found frame 0 gives -1, 0, 1, 2. Eval sorts those out by
// their zero duration.
bool CXR_Anim_SequenceData::GetFrameWindow(fp32 _Time, int* _piFrames, fp32& _Fraction)
{
	if (!GetFrameAndFraction(_Time, _piFrames[1], _Fraction) || GetNumFrames() == 0)
		return false;
	_piFrames[0] = _piFrames[1] - 1;
	_piFrames[2] = _piFrames[1] + 1;
	_piFrames[3] = _piFrames[1] + 2;
	return true;
}

// The substitute for a missing end key: 2 _Through - _From through the normalised
// blend, on _Through's hemisphere.
static void MirroredRot(const CQuatfp32& _From, const CQuatfp32& _Through, CQuatfp32& _Dest)
{
	_From.Lerp(_Through, 2.0f, _Dest);
	if (_Dest.DotProd(_Through) < 0.0f)
		_Dest = CQuatfp32(-_Dest.x, -_Dest.y, -_Dest.z, -_Dest.w);
}

// _pF1 and _pF2 bound the interval and must be present; _d0, _d1 and _d2 are the lengths of the
// intervals before, at and after it. _s is the position within the middle one.
void CXR_Anim_SequenceData::InterpolateRot(const CXR_Anim_RotKey* _pF0, const CXR_Anim_RotKey* _pF1,
	const CXR_Anim_RotKey* _pF2, const CXR_Anim_RotKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2, CQuatfp32* _pDest,
	int _n)
{
	// An outer interval of length 0 offers no usable key, even if a pointer was passed; a mirrored
	// key stands in.
	if (_d0 == 0.0f)
		_pF0 = nullptr;
	if (_d2 == 0.0f)
		_pF3 = nullptr;
	fp32 k0, k1;
	// The factors depend on the interval lengths alone, so one pair serves all tracks.
	Anim_SplineFactors(_d0, _d1, _d2, k0, k1);
	const fp32 s2 = _s * _s, s3 = s2 * _s;
	for (int j = 0; j < _n; j++)
	{
		const CQuatfp32& q1 = _pF1[j].m_Rot;
		const CQuatfp32& q2 = _pF2[j].m_Rot;
		CQuatfp32 q0, q3;
		if (_pF0)
			q0 = _pF0[j].m_Rot;
		else
			MirroredRot(q2, q1, q0);
		if (_pF3)
			q3 = _pF3[j].m_Rot;
		else
			MirroredRot(q1, q2, q3);
		CQuatfp32 r;
		for (int c = 0; c < 4; c++)
			r.k[c] = Anim_Hermite(q0.k[c], q1.k[c], q2.k[c], q3.k[c], k0, k1, _s, s2, s3);
		// Blending component by component does not keep the length at 1.
		r.Normalize();
		_pDest[j] = r;
	}
}

void CXR_Anim_SequenceData::InterpolateMove(const CXR_Anim_MoveKey* _pF0, const CXR_Anim_MoveKey* _pF1,
	const CXR_Anim_MoveKey* _pF2, const CXR_Anim_MoveKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2,
	CVec3Dfp32* _pDest, int _n)
{
	if (_d0 == 0.0f)
		_pF0 = nullptr;
	if (_d2 == 0.0f)
		_pF3 = nullptr;
	fp32 k0, k1;
	Anim_SplineFactors(_d0, _d1, _d2, k0, k1);
	const fp32 s2 = _s * _s, s3 = s2 * _s;
	for (int j = 0; j < _n; j++)
	{
		const CVec3Dfp32& q1 = _pF1[j].m_Move;
		const CVec3Dfp32& q2 = _pF2[j].m_Move;
		// A missing end key is the opposite neighbour mirrored through the near one: q1 = 10 and
		// q2 = 14 give q0 = 6 and q3 = 18.
		CVec3Dfp32 q0 = _pF0 ? _pF0[j].m_Move : q2 + (q1 - q2) * 2.0f;
		CVec3Dfp32 q3 = _pF3 ? _pF3[j].m_Move : q1 + (q2 - q1) * 2.0f;
		for (int c = 0; c < 3; c++)
			_pDest[j].k[c] = Anim_Hermite(q0.k[c], q1.k[c], q2.k[c], q3.k[c], k0, k1, _s, s2, s3);
	}
}

void CXR_Anim_SequenceData::EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot)
{
	Eval(_Time, _pRot, _nRot, nullptr, 0);
}

void CXR_Anim_SequenceData::EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove)
{
	Eval(_Time, nullptr, 0, _pMove, _nMove);
}

// Fills the whole of both output arrays. Tracks the sequence lacks, and all of them if there are
// no frames or no window is found, get the identity rotation and a zero move.
void CXR_Anim_SequenceData::Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove)
{
	const int n = GetNumFrames();
	int nRot = 0, nMove = 0;
	if (n > 0)
	{
		nRot = GetNumRotTracks();
		if (nRot > _nRot)
			nRot = _nRot;
		nMove = GetNumMoveTracks();
		if (nMove > _nMove)
			nMove = _nMove;
	}
	if (n >= 2 && (nRot > 0 || nMove > 0))
	{
		int liFrames[4];
		fp32 s = 0.0f;
		if (GetFrameWindow(_Time, liFrames, s))
		{
			// The key getters wrap their index, so asking for frame -1 would fetch keys from the
			// far end of the sequence. The zero duration of such a frame is tested first and
			// passes null instead.
			fp32 d0 = GetFrameDuration(liFrames[0]);
			fp32 d1 = GetFrameDuration(liFrames[1]);
			fp32 d2 = GetFrameDuration(liFrames[2]);
			if (nMove > 0)
				InterpolateMove((d0 != 0.0f) ? GetMoveKeys(liFrames[0]) : nullptr, GetMoveKeys(liFrames[1]),
					GetMoveKeys(liFrames[2]), (d2 != 0.0f) ? GetMoveKeys(liFrames[3]) : nullptr, s, d0, d1, d2, _pMove,
					nMove);
			if (nRot > 0)
				InterpolateRot((d0 != 0.0f) ? GetRotKeys(liFrames[0]) : nullptr, GetRotKeys(liFrames[1]),
					GetRotKeys(liFrames[2]), (d2 != 0.0f) ? GetRotKeys(liFrames[3]) : nullptr, s, d0, d1, d2, _pRot,
					nRot);
		}
		else
			nRot = nMove = 0;
	}
	else if (n == 1)
	{
		// With one frame there is nothing to blend, so its keys are copied whatever the time.
		const CXR_Anim_RotKey* pRot = (nRot > 0) ? GetRotKeys(0) : nullptr;
		for (int j = 0; j < nRot; j++)
			_pRot[j] = pRot[j].m_Rot;
		const CXR_Anim_MoveKey* pMove = (nMove > 0) ? GetMoveKeys(0) : nullptr;
		for (int j = 0; j < nMove; j++)
			_pMove[j] = pMove[j].m_Move;
	}
	for (int j = nRot; j < _nRot; j++)
		_pRot[j].Unit();
	for (int j = nMove; j < _nMove; j++)
		_pMove[j] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CXR_Anim_SequenceData::EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	Eval(_Time, &_Rot, 1, &_Move, 1);
}

// The change of track 0 from the first frame to the last. Unless the sequence is empty, both
// frames need at least one rotation and one move key.
void CXR_Anim_SequenceData::GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	int n = GetNumFrames();
	if (n <= 0)
	{
		_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		_Rot.Unit();
		return;
	}
	CXR_Anim_Keyframe* pFirst = GetFrame(0);
	CXR_Anim_Keyframe* pLast = GetFrame(n - 1);
	_Move = pLast->m_lMoveKeys[0].m_Move - pFirst->m_lMoveKeys[0].m_Move;
	// Inverted in a copy, so the stored key keeps its value.
	CQuatfp32 Inv = pFirst->m_lRotKeys[0].m_Rot;
	Inv.Inverse();
	pLast->m_lRotKeys[0].m_Rot.Multiply(Inv, _Rot);
}

// Returns the first matching key from _Time up to but not including _EndTime, where -1 stands for
// the duration. On a hit _Time moves half a frame past the key, so calling again with it finds the
// next one: a key at 1 lasting 2 leaves _Time at 2.
const CXR_Anim_DataKey* CXR_Anim_SequenceData::GetEvents(fp32& _Time, fp32 _EndTime, int _Mask)
{
	// NaN would pass the range check below, as its comparisons are all false.
	if (!std::isfinite(_Time) || !std::isfinite(_EndTime))
	{
		ConsoleWrite(CStr("(CXR_Anim_SequenceData::GetEvents) You sucked ass and sent an invalid float as time to this "
						  "function."));
		return nullptr;
	}
	if (_EndTime == -1.0f)
		_EndTime = m_Duration;
	int n = GetNumFrames();
	if (_Time < 0.0f || _EndTime > m_Duration || _Time > _EndTime || n == 0)
		return nullptr;
	int i = 0;
	fp32 Fraction = 0.0f;
	if (!GetFrameAndFraction(_Time, i, Fraction))
		return nullptr;
	// Past the start of a frame its key already lies behind, so the search begins at the next one.
	if (Fraction > 1.1920929e-7f)
		i++;
	while (i < n - 1)
	{
		const CXR_Anim_DataKey* pKey = GetDataKey(i);
		// A key exactly at _EndTime is left for the span that starts there, so adjoining spans
		// report it once.
		if (pKey->m_Time < _EndTime && pKey->MatchesEvents(_Mask))
		{
			_Time = pKey->m_Time + GetFrameDuration(i) * 0.5f;
			return pKey;
		}
		if (pKey->m_Time > _EndTime)
			return nullptr;
		i++;
	}
	return nullptr;
}

// Unlike GetEvents, the walk begins with the frame _Time falls in, even if its start has passed,
// and includes the last frame. _iFrame is written only on a hit.
const CXR_Anim_DataKey* CXR_Anim_SequenceData::GetEventsAndFrame(int& _iFrame, fp32& _Time, fp32 _EndTime, int _Mask)
{
	if (_EndTime == -1.0f)
		_EndTime = m_Duration;
	int n = GetNumFrames();
	if (_Time < 0.0f || _EndTime > m_Duration || _Time > _EndTime || n == 0)
		return nullptr;
	int i = 0;
	fp32 Fraction = 0.0f;
	if (!GetFrameAndFraction(_Time, i, Fraction))
		return nullptr;
	// Frames are walked up to the last one: past it the frame times would repeat from
	// the start (wrapped accessors) and never pass the end time.
	fp32 LastTime = _Time;
	while (i >= 0 && i < n)
	{
		const CXR_Anim_DataKey* pKey = GetDataKey(i);
		if (pKey->MatchesEvents(_Mask))
		{
			_Time = LastTime + GetFrameDuration(i) * 0.5f;
			_iFrame = i;
			return pKey;
		}
		LastTime = GetFrameTime(i);
		i++;
		if (LastTime > _EndTime)
			return nullptr;
	}
	return nullptr;
}

fp32 CXR_Anim_SequenceData::GetLoopedTime(fp32 _Time) const
{
	const fp32 D = m_Duration;
	// A sequence without length (one key at time 0) has only time 0: the division
	// below would give NaN for every time.
	if (!(D > 0.0f))
		return 0.0f;
	fp32 u = _Time / D;
	switch (GetLoopType())
	{
	case 0:
		// Clamps u to 0..1 without branches: 1.5 gives (1.5 - 0.5 + 1) / 2 = 1, and -1 gives (1 -
		// 2 + 1) / 2 = 0.
		u = (M_Fabs(u) - M_Fabs(u - 1.0f) + 1.0f) * 0.5f;
		break;
	case 1:
		// Keeps the fraction and starts over: 2.25 becomes 0.25, and exactly 1 becomes 0.
		u = u - fp32(TruncToInt(u));
		break;
	case 2:
	{
		// Runs forwards, then backwards, over two lengths: u = 1.5 gives e = 0.75 and a result of
		// 0.5.
		fp32 h = u * 0.5f;
		fp32 e = h - fp32(TruncToInt(h));
		u = 1.0f - M_Fabs(1.0f - 2.0f * e);
		break;
	}
	default:
		break;
	}
	fp32 x = u * D;
	// The same clamp for 0..D. It also brings negative times, which the truncation above leaves
	// negative, to 0.
	return (D + M_Fabs(x) - M_Fabs(x - D)) * 0.5f;
}

// ---------------------------------------------------------------------------------
// CXR_Anim_Sequence
// ---------------------------------------------------------------------------------
CXR_Anim_Keyframe* CXR_Anim_Sequence::GetFrame(int _iFrame)
{
	return m_lspFrames[Anim_WrapIndex(_iFrame, m_lspFrames.Len())];
}

fp32 CXR_Anim_Sequence::GetFrameTime(int _iFrame)
{
	// Times do not wrap as GetFrame does: before the first frame it is 0, past the last the
	// duration.
	if (_iFrame < 0)
		return 0.0f;
	if (_iFrame >= m_lspFrames.Len())
		return m_Duration;
	return m_lspFrames[_iFrame]->m_DataKey.m_Time;
}

int16 CXR_Anim_Sequence::GetFirstKeyParam()
{
	return m_lspFrames[0]->m_DataKey.m_Params[0];
}

void CXR_Anim_Sequence::SetFirstKeyParam(int16 _Param)
{
	m_lspFrames[0]->m_DataKey.m_Params[0] = _Param;
}

CXR_Anim_RotKey* CXR_Anim_Sequence::GetRotKeys(int _iFrame)
{
	return GetFrame(_iFrame)->m_lRotKeys.GetBasePtr();
}

CXR_Anim_MoveKey* CXR_Anim_Sequence::GetMoveKeys(int _iFrame)
{
	return GetFrame(_iFrame)->m_lMoveKeys.GetBasePtr();
}

int CXR_Anim_Sequence::GetNumRotTracks()
{
	// Frame 0 speaks for the whole sequence, so the other frames need at least as many keys, as
	// Eval reads that many from each.
	return m_lspFrames.Len() ? m_lspFrames[0]->m_lRotKeys.Len() : 0;
}

int CXR_Anim_Sequence::GetNumMoveTracks()
{
	return m_lspFrames.Len() ? m_lspFrames[0]->m_lMoveKeys.Len() : 0;
}

TPtr<CXR_Anim_SequenceData> CXR_Anim_Sequence::Duplicate() const
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	if (!spSeq)
		ThrowMemError("Duplicate");
	spSeq->Copy(*this);
	return TPtr<CXR_Anim_SequenceData>(spSeq.Get());
}

void CXR_Anim_Sequence::Copy(const CXR_Anim_Sequence& _Seq)
{
	m_TimeFormat = _Seq.m_TimeFormat;
	m_Flags = _Seq.m_Flags;
	m_Name = _Seq.m_Name;
	m_Comment = _Seq.m_Comment;
	m_Duration = _Seq.m_Duration;
	// A new list: the source keeps its own frames.
	TList_Vector<TPtr<CXR_Anim_Keyframe>> lspFrames;
	lspFrames.SetLen(_Seq.m_lspFrames.Len());
	for (int i = 0; i < _Seq.m_lspFrames.Len(); i++)
		lspFrames[i] = _Seq.m_lspFrames[i]->Duplicate();
	// The frames are replaced only when all duplicates exist, so a failure on the way leaves the
	// old ones.
	m_lspFrames = lspFrames;
}

// Only the frames go; duration, flags and time format stay until ResetHeader.
void CXR_Anim_Sequence::Clear()
{
	m_lspFrames = TList_Vector<TPtr<CXR_Anim_Keyframe>>();
}

// The frame is shared with the caller, not duplicated, and the duration is not updated until
// Initialize or SetFrameDuration runs.
void CXR_Anim_Sequence::AddFrame(TPtr<CXR_Anim_Keyframe> _spFrame)
{
	m_lspFrames.Add(_spFrame);
}
