// The animation data model: rotation, movement and data keys, the key frame that
// groups them, the sequence interface CXR_Anim_SequenceData with its evaluation,
// looping and event search, the keyframe sequence CXR_Anim_Sequence, the track
// sequence CXR_Anim_SequenceTracks and the animation set CXR_Anim_Base with the XSA
// file.
//
// A sequence animates numbered tracks: rotation track j is the j-th rotation key of
// every key frame, movement track j the j-th movement key. Track 0 is the root track
// (root motion). Times are 32-bit floats in seconds; rotations unit quaternions.
//
// Readers are safe on untrusted files: every count is checked against the bytes left
// before a list is sized, and a fault raises a CCException naming it. Evaluation
// allocates nothing and runs for one caller at a time.
#ifndef XRANIM_H
#define XRANIM_H

#include "MDA_Vector.h"
#include "MFile.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CDataFile;

// Sequence flags: bit 0 plays on past the end; bits 9-10 the loop type.
enum
{
	ANIMFLAGS_LOOPING = 1,
	ANIMFLAGS_LOOPTYPE_SHIFT = 9,
	ANIMFLAGS_LOOPTYPE_MASK = 3 << 9,
};

// Frame index wrapping of the sequence accessors: i < 0 adds n once, then i >= n
// takes i modulo n (a list without entries keeps the index, for its range error).
inline int Anim_WrapIndex(int _i, int _n)
{
	if (_i < 0)
		_i += _n;
	if (_i >= _n && _n > 0)
		_i %= _n;
	return _i;
}

// The Hermite segment of one component: q1 + m1 s + (3D - 2 m1 - m2) s^2 + (m1 + m2 -
// 2D) s^3 with D = q2 - q1, m1 = D/2 + k0 (q1 - q0), m2 = D/2 + k1 (q3 - q2), written
// with the factors the engine uses.
inline fp32 Anim_Hermite(fp32 q0, fp32 q1, fp32 q2, fp32 q3, fp32 k0, fp32 k1, fp32 s, fp32 s2, fp32 s3)
{
	fp32 d = q2 - q1;
	fp32 m1 = d * 0.5f + (q1 - q0) * k0;
	fp32 m2 = d * 0.5f + (q3 - q2) * k1;
	fp32 o = 3.0f * d - 2.0f * m1 - m2;
	return q1 + (m1 + 2.0f * o - m2) * (-0.33333334f) * s3 + o * s2 + m1 * s;
}

// The tangent factors of a segment of length _d1 between neighbours of lengths _d0 and
// _d2: 0.5 _d1 / _d, 0 for a missing (zero-length) neighbour, whose key then has no
// effect on the segment.
inline void Anim_SplineFactors(fp32 _d0, fp32 _d1, fp32 _d2, fp32& _k0, fp32& _k1)
{
	_k0 = (_d0 != 0.0f) ? 0.5f * _d1 / _d0 : 0.0f;
	_k1 = (_d2 != 0.0f) ? 0.5f * _d1 / _d2 : 0.0f;
}

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
// One rotation, a unit quaternion. Stored in six versions: 0 and 1 four floats; 2 and
// 3 three angles packed in 32 bits; 4 three 16-bit angles; 5 four 16-bit components.
class CXR_Anim_RotKey
{
public:
	CQuatfp32 m_Rot;

	void GetValue(CQuatfp32& _Rot) const { _Rot = m_Rot; }
	// Bytes one key takes in a version, 0 for a version that does not exist.
	static int GetStoredSize(int _Version);
	// Reads one key of _Version; a key read with w < 0 is negated. "Unsupported
	// version %.4x" under "CXR_Anim_RotKey::Read" for a version above 5.
	void Read(CCFile* _pFile, int _Version);
	// Writes one key of _Version; angle versions wrap negative angles into their bit
	// fields. "Unsupported version %.4x" under "CXR_Anim_RotKey::Write".
	void Write(CCFile* _pFile, int _Version) const;
};

// One movement (translation) in model units.
class CXR_Anim_MoveKey
{
public:
	CVec3Dfp32 m_Move;

	void GetValue(CVec3Dfp32& _Move) const { _Move = m_Move; }
	// Bytes one key takes in a key-frame version, 0 for a version that does not exist.
	static int GetStoredSize(int _Version);
	// Versions 0x100 and 0x101 hold a fourth float that is skipped; 0x102-0x104 three.
	// "Unsupported version %.4x" under "CXR_Anim_MoveKey::Read".
	void Read(CCFile* _pFile, int _Version);
	// Three floats.
	void Write(CCFile* _pFile) const;
};

// The per-frame data of a key frame: its time and an event (a text and five
// parameters). A new key has time 0, no text and zero parameters.
class CXR_Anim_DataKey : public CReferenceCount
{
public:
	fp32 m_Time;
	CStr m_Text;
	int16 m_Params[4];
	int16 m_Param4;

	CXR_Anim_DataKey();
	CXR_Anim_DataKey(const CXR_Anim_DataKey& _Other);
	CXR_Anim_DataKey& operator=(const CXR_Anim_DataKey& _Other);

	// True when one of the five parameters is not 0.
	bool HasParams() const;
	// True when the key carries an event the mask selects: bit 0x01 a text, bits
	// 0x02-0x10 parameters 0-3, bit 0x20 the fifth parameter.
	bool MatchesEvents(int _Mask) const;
	// Versions 0x100 and 0x101; "Unsupported file-format version %.4x" under
	// "CXR_Anim_DataKey::Read". Written as 0x101.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// One key frame: its data key (whose time is the frame time), one rotation key per
// rotation track and one movement key per movement track.
class CXR_Anim_Keyframe : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CXR_Anim_DataKey m_DataKey;
	TList_Vector<CXR_Anim_RotKey> m_lRotKeys;
	TList_Vector<CXR_Anim_MoveKey> m_lMoveKeys;

	// Copies the time, text, parameters and both key lists (new lists, not shared).
	virtual void Copy(const CXR_Anim_Keyframe& _Frame);
	// A new key frame filled by Copy; "Out of memory." under "Duplicate".
	TPtr<CXR_Anim_Keyframe> Duplicate() const;

	// Key-frame versions 0x100-0x104 ("Unsupported file-format version %.4x" with the
	// whole version word under "Read"). A frame of version 0x100 with two or more keys
	// of each kind gets track 1 moved from model space into its parent's space.
	void Read(CCFile* _pFile);
	// Version word (_RotVersion << 16) + 0x104, then the keys in _RotVersion.
	void Write(CCFile* _pFile, int& _RotVersion) const;
};

// Blends two poses into a third at factor _t: the first _nRot rotations with the
// normalised shorter-arc blend, the first _nMove movements linearly.
void Anim_LerpTracks(const CQuatfp32* _pRotA, const CQuatfp32* _pRotB, CQuatfp32* _pRotDest, int _nRot,
	const CVec3Dfp32* _pMoveA, const CVec3Dfp32* _pMoveB, CVec3Dfp32* _pMoveDest, int _nMove, fp32 _t);

// The 16-bit quaternion of compressed sets: component x 16384, rounded.
class CXR_Anim_Quatint16
{
public:
	int16 k[4];

	void Create(const CQuatfp32& _Q);
	void Create(const CMat4Dfp32& _Mat);
	void Unit();
	void GetQuat(CQuatfp32& _Q) const;
	void GetMatrix(CMat4Dfp32& _Mat) const;
	// round(_x x 16384) by the bit pattern of 768 + _x minus that of 768: exact for
	// |_x| < 256 and defined for every input.
	static int16 Pack(fp32 _x);
};

// ---------------------------------------------------------------------------------
// CXR_Anim_SequenceData: the sequence interface.
// ---------------------------------------------------------------------------------
class CXR_Anim_SequenceData : public CReferenceCount
{
	MRTC_DECLARE;

public:
	fp32 m_Duration;
	uint16 m_Flags;
	uint16 m_TimeFormat; // 0: frame times are lengths; 1: absolute start times
	CStr m_Name;
	CStr m_Comment;

	CXR_Anim_SequenceData();

	virtual fp32 GetDuration() const { return m_Duration; }
	virtual void SetDuration(fp32 _Duration) { m_Duration = _Duration; }
	// Time of frame i+1 minus time of frame i; 0 outside 0 .. n-2.
	virtual fp32 GetFrameDuration(int _iFrame);
	// Moves the frames after i by the change of interval i's length (with
	// _bOnlyThisFrame only frame i+1, so the next interval absorbs the change), then
	// sets the duration to the last frame's time.
	virtual void SetFrameDuration(int _iFrame, fp32 _Length, bool _bOnlyThisFrame);
	virtual int GetNumFrames() const = 0;
	// 0 for i < 0, the duration for i >= n, else the frame's time.
	virtual fp32 GetFrameTime(int _iFrame) = 0;
	virtual int16 GetFirstKeyParam() = 0;
	virtual void SetFirstKeyParam(int16 _Param) = 0;
	// Frame accessors with the index wrapped (i < 0 adds n once, then modulo n); no
	// frames or a still negative index raise the list's range error.
	virtual CXR_Anim_Keyframe* GetFrame(int _iFrame) = 0;
	virtual CXR_Anim_Keyframe* GetFrameData(int _iFrame) = 0;
	virtual CXR_Anim_DataKey* GetDataKey(int _iFrame) = 0;
	virtual fp32 GetDataKeyTime(int _iFrame) { return GetDataKey(_iFrame)->m_Time; }
	virtual CXR_Anim_RotKey* GetRotKeys(int _iFrame) = 0;
	virtual CXR_Anim_RotKey* GetRotKeysData(int _iFrame) = 0;
	virtual CXR_Anim_MoveKey* GetMoveKeys(int _iFrame) = 0;
	virtual CXR_Anim_MoveKey* GetMoveKeysData(int _iFrame) = 0;

	// After a read or a build: lengths become start times, the duration is the last
	// frame's time (0.05 with fewer than two frames), rotations are aligned.
	virtual void Initialize();
	// Negates every key whose dot product with the same track's previous key is negative.
	virtual void AlignRotations();
	// Frames i-1 .. i+2 around time t and the fraction in frame i; false without frames.
	virtual bool GetFrameWindow(fp32 _Time, int* _piFrames, fp32& _Fraction);
	virtual bool GetFrameAndFraction(fp32 _Time, int& _iFrame, fp32& _Fraction);
	// Tracks 0 .. count-1 at time t; entries the sequence does not hold are identity.
	virtual void EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot);
	virtual void EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove);
	virtual void Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove);
	virtual void EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot);
	// Root motion of the whole sequence: last minus first key of track 0.
	virtual void GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot);
	// The next data key in [time, end) whose event the mask selects (bits 0x01 text,
	// 0x02-0x10 parameters 0-3, 0x20 the fifth), never the last frame's; time moves to
	// the middle of its frame. End -1.0 means the duration. An infinite or NaN time
	// writes a console line and returns null.
	virtual const CXR_Anim_DataKey* GetEvents(fp32& _Time, fp32 _EndTime, int _Mask);
	// The same search answering the frame index too; frame times are read through
	// GetFrameTime, so it works for every sequence kind.
	virtual const CXR_Anim_DataKey* GetEventsAndFrame(int& _iFrame, fp32& _Time, fp32 _EndTime, int _Mask);
	virtual int GetLoopType() const { return (m_Flags >> ANIMFLAGS_LOOPTYPE_SHIFT) & 3; }
	virtual void SetLoopType(int _Type);
	// Time mapped into 0 .. duration: 0 clamp, 1 repeat, 2 ping-pong, 3 no mapping.
	virtual fp32 GetLoopedTime(fp32 _Time) const;
	virtual bool IsPlaying(fp32 _Time) const;
	// Sequence header, versions 0x100-0x103 (written 0x103). Flags bit 0 empties the
	// name after reading, bit 1 the comment.
	virtual void ReadData(CCFile* _pFile, int _Flags);
	virtual void WriteData(CCFile* _pFile) const;
	// Short header of the old compressed set, versions 0x100-0x102.
	virtual void ReadDataOld(CCFile* _pFile, int _Flags);

	void ResetHeader();

protected:
	// Shared frame search over the times that _pfnTime gives for frame indices.
	template <class TTime>
	bool FindFrame(fp32 _Time, int _nFrames, TTime _pfnTime, int& _iFrame, fp32& _Fraction) const;
	// Cubic Hermite interpolation of the window's keys (F0 and F3 may be null).
	static void InterpolateRot(const CXR_Anim_RotKey* _pF0, const CXR_Anim_RotKey* _pF1, const CXR_Anim_RotKey* _pF2,
		const CXR_Anim_RotKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2, CQuatfp32* _pDest, int _n);
	static void InterpolateMove(const CXR_Anim_MoveKey* _pF0, const CXR_Anim_MoveKey* _pF1,
		const CXR_Anim_MoveKey* _pF2, const CXR_Anim_MoveKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2,
		CVec3Dfp32* _pDest, int _n);
	static void Interpolate(const CXR_Anim_RotKey* _pF0, const CXR_Anim_RotKey* _pF1, const CXR_Anim_RotKey* _pF2,
		const CXR_Anim_RotKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2, CQuatfp32* _pDest, int _n)
	{
		InterpolateRot(_pF0, _pF1, _pF2, _pF3, _s, _d0, _d1, _d2, _pDest, _n);
	}
	static void Interpolate(const CXR_Anim_MoveKey* _pF0, const CXR_Anim_MoveKey* _pF1, const CXR_Anim_MoveKey* _pF2,
		const CXR_Anim_MoveKey* _pF3, fp32 _s, fp32 _d0, fp32 _d1, fp32 _d2, CVec3Dfp32* _pDest, int _n)
	{
		InterpolateMove(_pF0, _pF1, _pF2, _pF3, _s, _d0, _d1, _d2, _pDest, _n);
	}
	// Number of rotation / movement keys of frame 0 (0 without frames).
	virtual int GetNumRotTracks() = 0;
	virtual int GetNumMoveTracks() = 0;

public:
	// Integer part as the engine takes it: x - 0.5 (x + 0.5 for negative x) rounded to
	// nearest, limited to the int32 range; 0 for NaN.
	static int32 TruncToInt(fp32 _x);
};

// The frame search: frame i with time(i) <= t < time(i+1), starting at a proportional
// guess and bisecting; the range shrinks every step, so any times end it.
template <class TTime>
inline bool CXR_Anim_SequenceData::FindFrame(fp32 _Time, int _nFrames, TTime _pfnTime, int& _iFrame, fp32& _Fraction) const
{
	const int n = _nFrames;
	if (n == 0)
		return false;
	if (_Time <= 0.0f)
	{
		_iFrame = 0;
		_Fraction = 0.0f;
		return true;
	}
	if (!(_Time < m_Duration))
	{
		_Fraction = 0.9999f;
		if (n >= 2)
		{
			_iFrame = n - 2;
			return true;
		}
		_iFrame = 0;
		return false;
	}
	if (n <= 1)
	{
		_iFrame = 0;
		return false;
	}
	fp32 Guess = fp32(n - 2) / m_Duration * _Time;
	int lo = -1, hi = n - 1;
	int mid = TruncToInt(Guess);
	// A guess outside the range (a duration that is not the last frame's time) starts
	// the bisection in the middle instead.
	if (mid <= lo || mid >= hi)
		mid = (hi + lo) / 2;
	do
	{
		fp32 t0 = _pfnTime(mid);
		fp32 t1 = _pfnTime(mid + 1);
		if (t0 <= _Time && _Time < t1)
		{
			_Fraction = (_Time - t0) / (t1 - t0);
			_iFrame = mid;
			return true;
		}
		if (t0 <= _Time)
			lo = mid;
		else
			hi = mid;
		mid = (hi + lo) / 2;
	} while (hi - lo > 1);
	_iFrame = 0;
	return false;
}

typedef TPtr<CXR_Anim_SequenceData> spCXR_Anim_SequenceData;

// ---------------------------------------------------------------------------------
// CXR_Anim_Sequence: the keyframe sequence.
// ---------------------------------------------------------------------------------
class CXR_Anim_Sequence : public CXR_Anim_SequenceData
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CXR_Anim_Keyframe>> m_lspFrames;

	int GetNumFrames() const override { return m_lspFrames.Len(); }
	fp32 GetFrameTime(int _iFrame) override;
	int16 GetFirstKeyParam() override;
	void SetFirstKeyParam(int16 _Param) override;
	CXR_Anim_Keyframe* GetFrame(int _iFrame) override;
	CXR_Anim_Keyframe* GetFrameData(int _iFrame) override { return GetFrame(_iFrame); }
	CXR_Anim_DataKey* GetDataKey(int _iFrame) override { return &GetFrame(_iFrame)->m_DataKey; }
	CXR_Anim_RotKey* GetRotKeys(int _iFrame) override;
	CXR_Anim_RotKey* GetRotKeysData(int _iFrame) override { return GetRotKeys(_iFrame); }
	CXR_Anim_MoveKey* GetMoveKeys(int _iFrame) override;
	CXR_Anim_MoveKey* GetMoveKeysData(int _iFrame) override { return GetMoveKeys(_iFrame); }

	virtual TPtr<CXR_Anim_SequenceData> Duplicate() const;
	virtual void Copy(const CXR_Anim_Sequence& _Seq);
	virtual void Clear();
	virtual void AddFrame(TPtr<CXR_Anim_Keyframe> _spFrame);
	// Header by ReadData (ReadDataOld), a uint32 frame count, the frames. Every frame
	// must hold at least as many keys of each kind as frame 0.
	virtual void Read(CCFile* _pFile, int _Flags);
	virtual void ReadOld(CCFile* _pFile, int _Flags);
	// Header 0x103, the count and the frames; rotation versions 2 and 3 are written as 4.
	virtual void Write(CCFile* _pFile, int _RotVersion) const;

protected:
	int GetNumRotTracks() override;
	int GetNumMoveTracks() override;
	void ReadFrames(CCFile* _pFile);
};

typedef TPtr<CXR_Anim_Sequence> spCXR_Anim_Sequence;

// ---------------------------------------------------------------------------------
// CXR_Anim_SequenceTracks: one shared list of key times and, per track, only the
// keys it needs, each tied to a key time.
// ---------------------------------------------------------------------------------
class CXR_Anim_RotTrack
{
public:
	TList_Vector<CXR_Anim_RotKey> m_lKeys;
	TList_Vector<uint16> m_liKeyTimes;  // per key: its index in the key times
	TList_Vector<uint16> m_liFrameKeys; // per key time: the key at or before it
};

class CXR_Anim_MoveTrack
{
public:
	TList_Vector<CXR_Anim_MoveKey> m_lKeys;
	TList_Vector<uint16> m_liKeyTimes;
	TList_Vector<uint16> m_liFrameKeys;
};

class CXR_Anim_SequenceTracks : public CXR_Anim_SequenceData
{
	MRTC_DECLARE;

public:
	TList_Vector<CXR_Anim_DataKey> m_lDataKeys;
	TList_Vector<fp32> m_lKeyTimes;
	TList_Vector<CXR_Anim_RotTrack> m_lRotTracks;
	TList_Vector<CXR_Anim_MoveTrack> m_lMoveTracks;

	CXR_Anim_SequenceTracks();

	fp32 GetFrameDuration(int _iFrame) override;
	int GetNumFrames() const override { return m_lKeyTimes.Len(); }
	fp32 GetFrameTime(int _iFrame) override;
	int16 GetFirstKeyParam() override { return m_lDataKeys[0].m_Params[0]; }
	void SetFirstKeyParam(int16 _Param) override { m_lDataKeys[0].m_Params[0] = _Param; }
	// Always null: a track sequence has no stored key frames.
	CXR_Anim_Keyframe* GetFrame(int) override { return nullptr; }
	// A key frame built for key time i (owned by the sequence, valid until the next
	// call), null outside 0 .. n-1.
	CXR_Anim_Keyframe* GetFrameData(int _iFrame) override;
	// Data key i, wrapped by the data-key count.
	CXR_Anim_DataKey* GetDataKey(int _iFrame) override;
	CXR_Anim_RotKey* GetRotKeys(int) override { return nullptr; }
	CXR_Anim_RotKey* GetRotKeysData(int) override { return nullptr; }
	CXR_Anim_MoveKey* GetMoveKeys(int) override { return nullptr; }
	CXR_Anim_MoveKey* GetMoveKeysData(int) override { return nullptr; }
	void Initialize() override;
	void AlignRotations() override;
	bool GetFrameAndFraction(fp32 _Time, int& _iFrame, fp32& _Fraction) override;
	void EvalRot(fp32 _Time, CQuatfp32* _pRot, int _nRot) override;
	void EvalMove(fp32 _Time, CVec3Dfp32* _pMove, int _nMove) override;
	void Eval(fp32 _Time, CQuatfp32* _pRot, int _nRot, CVec3Dfp32* _pMove, int _nMove) override;
	void EvalTrack0(fp32 _Time, CVec3Dfp32& _Move, CQuatfp32& _Rot) override;
	void GetTotalDelta(CVec3Dfp32& _Move, CQuatfp32& _Rot) override;
	const CXR_Anim_DataKey* GetEvents(fp32& _Time, fp32 _EndTime, int _Mask) override;
	// Searches the data keys by their own times (frame = the key time at or before).
	const CXR_Anim_DataKey* GetEventsAndFrame(int& _iFrame, fp32& _Time, fp32 _EndTime, int _Mask) override;
	// The stored form (version 0x100, else "Wrong animation format" under
	// "CXR_Anim_SequenceTracks::ReadData").
	void ReadData(CCFile* _pFile, int _Flags) override;

	virtual void Clear();
	virtual TPtr<CXR_Anim_SequenceData> Duplicate() const;
	virtual void Copy(const CXR_Anim_SequenceTracks& _Seq);
	// Rebuilds this sequence from an initialised keyframe sequence: one key per frame
	// in every track, data keys for the frames with a non-zero parameter.
	virtual void ConvertSequence(CXR_Anim_Sequence* _pSeq);
	// Appends the frame's time, its data key when it has a parameter, and its keys to
	// the tracks (the first frame creates them).
	virtual void AddFrame(TPtr<CXR_Anim_Keyframe> _spFrame);
	// Time from key k to key k+1 of a track; 0 for k < 0 or the last key.
	virtual fp32 GetKeyDuration(int _iKey, int _iTrack, bool _bRot);
	virtual void Write(CCFile* _pFile) const;
	virtual void Read(CCFile* _pFile, int _Flags) { ReadData(_pFile, _Flags); }
	virtual void ReadOld(CCFile* _pFile, int _Flags) { ReadData(_pFile, _Flags); }
	virtual void Write(CCFile* _pFile, int /*_RotVersion*/) const { Write(_pFile); }

	// A keyframe sequence with one frame per key time.
	TPtr<CXR_Anim_Sequence> CreateSequence();

protected:
	TPtr<CXR_Anim_Keyframe> m_spFrameData; // the frame GetFrameData built last

	int GetNumRotTracks() override { return m_lRotTracks.Len(); }
	int GetNumMoveTracks() override { return m_lMoveTracks.Len(); }
	// Key times of a track's neighbour keys around key time f.
	template <class TTrack>
	int TrackWindow(const TTrack& _Track, int _iFrame, int* _piKeys, fp32* _pTimes) const;
	// One track at time t from key time f's window (rotations normalised).
	void EvalTrack(const CXR_Anim_RotTrack& _Track, int _iFrame, fp32 _Time, CQuatfp32& _Dest) const;
	void EvalTrack(const CXR_Anim_MoveTrack& _Track, int _iFrame, fp32 _Time, CVec3Dfp32& _Dest) const;
	template <class TTrack, class TValue>
	void EvalTrackKeys(const TTrack& _Track, int _iFrame, fp32 _Time, TValue& _Dest) const;
	int FrameAt(fp32 _Time);
};

typedef TPtr<CXR_Anim_SequenceTracks> spCXR_Anim_SequenceTracks;

// ---------------------------------------------------------------------------------
// CXR_Anim_Base: the animation set, a named ordered list of sequences, and the XSA
// file's entries ("ANIMATIONSET", "ANIMATIONTRACKSSET", "COMPRESSEDANIMATIONSET";
// "COMPRESSEDANIMATIONSET2" belongs to the compressed set).
// ---------------------------------------------------------------------------------
class CXR_Anim_Base : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CXR_Anim_SequenceData>> m_lspSequences;
	CStr m_ContainerName;

	// A new plain set with this set's container name and no sequences.
	virtual TPtr<CXR_Anim_Base> Duplicate() const;
	virtual void CopyInfo(const CXR_Anim_Base& _Set);
	// Null outside the list.
	virtual TPtr<CXR_Anim_SequenceData> GetSequence(int _iSeq);
	// Reads the first set entry of the current level: 3 tracks, 2 keyframe, 1 old
	// compressed. "Invalid animation file, FileName %s " when the level has none.
	virtual int ReadMultiFormat(CDataFile* _pDFile, int _Flags);
	virtual int Read(const char* _pFileName, int _Flags);
	// Format probe: "ANIMATIONSET", "ANIMATIONTRACKSSET", "COMPRESSEDANIMATIONSET"
	// into this set, "COMPRESSEDANIMATIONSET2" into a new compressed set; null when
	// none is found.
	virtual TPtr<CXR_Anim_Base> ReadAny(CDataFile* _pDFile, int _Flags);
	virtual TPtr<CXR_Anim_Base> ReadAnyFile(const char* _pFileName, int _Flags);

	void ReadAnim(CDataFile* _pDFile, int _Flags);
	void ReadTracks(CDataFile* _pDFile, int _Flags);
	void ReadCompressed(CDataFile* _pDFile, int _Flags);
	// "ANIMATIONSET" with one "SEQUENCE" child per sequence.
	void Write(CDataFile* _pDFile, int _RotVersion);
	// A new data file with the set; written beside the target and renamed over it.
	void WriteFile(const char* _pFileName, int _RotVersion);
	void AddSequence(TPtr<CXR_Anim_SequenceData> _spSeq) { m_lspSequences.Add(_spSeq); }
	const CXR_Anim_DataKey* GetEvents(int _iSeq, fp32& _Time, fp32 _EndTime, int _Mask);

protected:
	template <class TSeq>
	void ReadSequences(CDataFile* _pDFile, int _Flags, const char* _pEntry, const char* _pFunction);
};

typedef TPtr<CXR_Anim_Base> spCXR_Anim_Base;

#endif
