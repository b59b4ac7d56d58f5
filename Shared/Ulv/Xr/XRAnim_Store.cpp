// Stored forms of animation keys, key frames, sequence headers and keyframe sequences.
// All values little-endian; every reader leaves the file after its record.
#include "XRAnim.h"
#include "XRAnim_Check.h"

#include "MRTC_Exception.h"

#include <cmath>

// ---------------------------------------------------------------------------------
// Count checks
// ---------------------------------------------------------------------------------
void Anim_CheckCount(CCFile* _pFile, int64 _Count, int64 _MinBytes, const char* _pFunction)
{
	// The product is formed in 64 bits, so a 32-bit count cannot wrap past the test: 4294967295
	// frames of 34 bytes give about 146 billion, which is compared as it is.
	if (_Count < 0 || _Count * _MinBytes > _pFile->RemainingBytes())
		ThrowError_static(_pFunction,
			CStr("Stored count %d is more than the data left holds. (%s)", int(_Count), _pFile->GetFileName().Str()).Str());
}

// ---------------------------------------------------------------------------------
// Rotation keys
// ---------------------------------------------------------------------------------
// Nearest integer of a float, for any input: NaN gives 0, values outside int32 the
// nearest end. Only the low bits of the result are kept by the callers.
static int32 AnimRoundSafe(fp64 _x)
{
	// NaN is the only value that differs from itself.
	if (!(_x == _x))
		return 0;
	// Both ends are tested before rounding, because lrint has no defined result for values its
	// return type cannot hold.
	if (_x >= 2147483647.0)
		return 2147483647;
	if (_x <= -2147483648.0)
		return -2147483647 - 1;
	return int32(std::lrint(_x));
}

// Bytes of one key on file: four floats, one packed word, three 16-bit angles or four 16-bit
// components. 0 marks an unknown version, which CXR_Anim_Keyframe::Read relies on to refuse it
// before sizing its list.
int CXR_Anim_RotKey::GetStoredSize(int _Version)
{
	switch (_Version)
	{
	case 0:
	case 1:
		return 16;
	case 2:
	case 3:
		return 4;
	case 4:
		return 6;
	case 5:
		return 8;
	default:
		return 0;
	}
}

static void AnimQuatFromAngles(fp32 _x, fp32 _y, fp32 _z, CQuatfp32& _Q)
{
	CMat4Dfp32 Mat;
	CVec3Dfp32(_x, _y, _z).CreateMatrixFromAngles(0, Mat);
	_Q.CreateFromMatrix(Mat);
}

// Versions 2 to 4 store three angles and go through a matrix to a quaternion; the others store the
// quaternion's components. The number of bytes taken must equal GetStoredSize, since the count
// check in the key frame reader depends on it.
void CXR_Anim_RotKey::Read(CCFile* _pFile, int _Version)
{
	switch (_Version)
	{
	case 0:
	case 1:
		for (int i = 0; i < 4; i++)
			_pFile->ReadLE(m_Rot.k[i]);
		break;
	case 2:
	case 3:
	{
		uint32 v;
		_pFile->ReadLE(v);
		// Version 2 has x in bits 0-9, y in 10-19 and z in 20-30, with bit 31 ignored; version 3
		// gives y an eleventh bit and moves z up to 21-31. For example, 0x20040100 in version 2
		// holds 256, 256 and 512, which is 0.25 for all three angles.
		if (_Version == 2)
			AnimQuatFromAngles(fp32(v & 1023) / 1024.0f, fp32((v >> 10) & 1023) / 1024.0f,
				fp32((v >> 20) & 2047) / 2048.0f, m_Rot);
		else
			AnimQuatFromAngles(fp32(v & 1023) / 1024.0f, fp32((v >> 10) & 2047) / 2048.0f,
				fp32((v >> 21) & 2047) / 2048.0f, m_Rot);
		break;
	}
	case 4:
	{
		uint16 a[3];
		for (int i = 0; i < 3; i++)
			_pFile->ReadLE(a[i]);
		AnimQuatFromAngles(fp32(a[0]) / 65536.0f, fp32(a[1]) / 65536.0f, fp32(a[2]) / 65536.0f, m_Rot);
		break;
	}
	case 5:
	{
		CXR_Anim_Quatint16 q;
		for (int i = 0; i < 4; i++)
			_pFile->ReadLE(q.k[i]);
		q.GetQuat(m_Rot);
		break;
	}
	default:
		ThrowError_static("CXR_Anim_RotKey::Read", CStr("Unsupported version %.4x", _Version).Str());
	}
	// A quaternion and its negation are the same rotation, so the sign is chosen to keep w from
	// being negative, whatever the version.
	if (m_Rot.w < 0.0f)
		m_Rot = CQuatfp32(-m_Rot.x, -m_Rot.y, -m_Rot.z, -m_Rot.w);
}

void CXR_Anim_RotKey::Write(CCFile* _pFile, int _Version) const
{
	switch (_Version)
	{
	case 0:
	case 1:
		for (int i = 0; i < 4; i++)
			_pFile->WriteLE(m_Rot.k[i]);
		break;
	case 2:
	case 3:
	case 4:
	{
		CMat4Dfp32 Mat;
		// Starting from the unit matrix leaves the parts outside the 3x3 rotation defined.
		Mat.Unit();
		m_Rot.CreateMatrix3x3(Mat);
		CVec3Dfp32 a;
		a.CreateAnglesFromMatrix(0, Mat);
		if (_Version == 2)
		{
			// The mask wraps angles into 0 to 1: -0.25 gives -256, whose low ten bits are 768,
			// read back as 0.75. An angle that rounds up to 1024 becomes 0 in the same way, and so
			// cannot spill into the next field.
			uint32 v = (uint32(AnimRoundSafe(fp64(a.x) * 1024.0)) & 1023) |
				((uint32(AnimRoundSafe(fp64(a.y) * 1024.0)) & 1023) << 10) |
				((uint32(AnimRoundSafe(fp64(a.z) * 2048.0)) & 2047) << 20);
			_pFile->WriteLE(v);
		}
		else if (_Version == 3)
		{
			// Field widths and shifts must match version 3 in Read: 10, 11 and 11 bits, filling
			// the word.
			uint32 v = (uint32(AnimRoundSafe(fp64(a.x) * 1024.0)) & 1023) |
				((uint32(AnimRoundSafe(fp64(a.y) * 2048.0)) & 2047) << 10) |
				((uint32(AnimRoundSafe(fp64(a.z) * 2048.0)) & 2047) << 21);
			_pFile->WriteLE(v);
		}
		else
		{
			// The same wrapping with 16 bits for each angle: 0.5 is stored as 32768 and -0.25 as
			// 49152.
			for (int i = 0; i < 3; i++)
				_pFile->WriteLE(uint16(uint32(AnimRoundSafe(fp64(a.k[i]) * 65536.0)) & 0xffff));
		}
		break;
	}
	case 5:
		for (int i = 0; i < 4; i++)
			_pFile->WriteLE(CXR_Anim_Quatint16::Pack(m_Rot.k[i]));
		break;
	default:
		ThrowError_static("CXR_Anim_RotKey::Write", CStr("Unsupported version %.4x", _Version).Str());
	}
}

// ---------------------------------------------------------------------------------
// Movement and data keys
// ---------------------------------------------------------------------------------
int CXR_Anim_MoveKey::GetStoredSize(int _Version)
{
	if (_Version == 0x100 || _Version == 0x101)
		return 16;
	if (_Version >= 0x102 && _Version <= 0x104)
		return 12;
	return 0;
}

void CXR_Anim_MoveKey::Read(CCFile* _pFile, int _Version)
{
	// A stored size of 0 stands for an unknown version, so the supported range is kept in
	// GetStoredSize alone.
	if (!GetStoredSize(_Version))
		ThrowError_static("CXR_Anim_MoveKey::Read", CStr("Unsupported version %.4x", _Version).Str());
	for (int i = 0; i < 3; i++)
		_pFile->ReadLE(m_Move.k[i]);
	// The two oldest versions hold a fourth float. It is read and dropped so that the file stands
	// at the next key.
	if (_Version <= 0x101)
	{
		fp32 Unused;
		_pFile->ReadLE(Unused);
	}
}

// Writes the 12-byte form without a version of its own; it fits because CXR_Anim_Keyframe::Write
// stamps its frames 0x104.
void CXR_Anim_MoveKey::Write(CCFile* _pFile) const
{
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_Move.k[i]);
}

void CXR_Anim_DataKey::Read(CCFile* _pFile)
{
	// A data key carries its own version word, independent of the version of the frame around it.
	uint32 Version;
	_pFile->ReadLE(Version);
	if (Version != 0x100 && Version != 0x101)
		ThrowError_static("CXR_Anim_DataKey::Read", CStr("Unsupported file-format version %.4x", Version).Str());
	_pFile->ReadLE(m_Time);
	m_Text.Read(_pFile);
	for (int i = 0; i < 4; i++)
		_pFile->ReadLE(m_Params[i]);
	_pFile->ReadLE(m_Param4);
	// Version 0x100 ends with an extra 16-bit word, which must be consumed or the key counts that
	// follow would be read two bytes too early.
	if (Version == 0x100)
	{
		int16 Unused;
		_pFile->ReadLE(Unused);
	}
}

void CXR_Anim_DataKey::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint32(0x101));
	_pFile->WriteLE(m_Time);
	m_Text.Write(_pFile);
	for (int i = 0; i < 4; i++)
		_pFile->WriteLE(m_Params[i]);
	_pFile->WriteLE(m_Param4);
}

// ---------------------------------------------------------------------------------
// Key frames
// ---------------------------------------------------------------------------------
void CXR_Anim_Keyframe::Read(CCFile* _pFile)
{
	uint32 Word;
	_pFile->ReadLE(Word);
	const int Version = int(Word & 0xffff);
	if (Version < 0x100 || Version > 0x104)
		ThrowError("Read", CStr("Unsupported file-format version %.4x", Word).Str());
	// From 0x103 on, bits 16-23 of the word name the rotation version; before that it is the low
	// byte of the frame version. So 0x00040104 is frame version 0x104 with rotation version 4, and
	// 0x102 implies rotation version 2.
	const int RotVersion = (Version >= 0x103) ? int((Word >> 16) & 0xff) : (Version & 0xff);
	m_DataKey.Read(_pFile);

	uint32 nRot;
	_pFile->ReadLE(nRot);
	// The rotation version is checked only when there are keys, so a frame without rotations is
	// accepted whatever version it names.
	if (nRot)
	{
		int RotSize = CXR_Anim_RotKey::GetStoredSize(RotVersion);
		if (!RotSize)
			ThrowError_static("CXR_Anim_RotKey::Read", CStr("Unsupported version %.4x", RotVersion).Str());
		Anim_CheckCount(_pFile, int64(nRot), RotSize, "CXR_Anim_Keyframe::Read");
	}
	m_lRotKeys.SetLen(int(nRot));
	for (uint32 i = 0; i < nRot; i++)
		m_lRotKeys[int(i)].Read(_pFile, RotVersion);

	uint32 nMove;
	_pFile->ReadLE(nMove);
	if (nMove)
		Anim_CheckCount(_pFile, int64(nMove), CXR_Anim_MoveKey::GetStoredSize(Version), "CXR_Anim_Keyframe::Read");
	// Sized after the count check above; a count of 0 skips the check and leaves an empty list.
	m_lMoveKeys.SetLen(int(nMove));
	for (uint32 i = 0; i < nMove; i++)
		m_lMoveKeys[int(i)].Read(_pFile, Version);

	// Version 0x100 stored track 1 in model space: make it relative to track 0.
	if (Version == 0x100 && nRot >= 2 && nMove >= 2)
	{
		CMat4Dfp32 M0, M1, InvM0, Rel;
		M0.Unit();
		m_lRotKeys[0].m_Rot.CreateMatrix3x3(M0);
		// Row 3 of the matrix holds the movement, so each matrix is the full placement of its
		// track.
		M0.SetRow(3, m_lMoveKeys[0].m_Move);
		M1.Unit();
		m_lRotKeys[1].m_Rot.CreateMatrix3x3(M1);
		M1.SetRow(3, m_lMoveKeys[1].m_Move);
		M0.InverseOrthogonal(InvM0);
		// Rel is M1 times the inverse of M0, which takes track 0's placement out of track 1.
		// Without rotation, a track 0 at x = 10 and a track 1 at x = 13 give a relative movement
		// of 3.
		M1.Multiply(InvM0, Rel);
		m_lRotKeys[1].m_Rot.CreateFromMatrix(Rel);
		m_lMoveKeys[1].m_Move = Rel.GetRow(3);
	}
}

void CXR_Anim_Keyframe::Write(CCFile* _pFile, int& _RotVersion) const
{
	// Packs both versions into one word as Read splits them: rotation version 4 gives 0x00040104.
	_pFile->WriteLE(uint32((uint32(_RotVersion) << 16) + 0x104));
	m_DataKey.Write(_pFile);
	_pFile->WriteLE(uint32(m_lRotKeys.Len()));
	for (int i = 0; i < m_lRotKeys.Len(); i++)
		m_lRotKeys[i].Write(_pFile, _RotVersion);
	_pFile->WriteLE(uint32(m_lMoveKeys.Len()));
	for (int i = 0; i < m_lMoveKeys.Len(); i++)
		m_lMoveKeys[i].Write(_pFile);
}

// ---------------------------------------------------------------------------------
// Sequence headers
// ---------------------------------------------------------------------------------
void CXR_Anim_SequenceData::ReadData(CCFile* _pFile, int _Flags)
{
	uint32 Version;
	_pFile->ReadLE(Version);
	switch (Version)
	{
	case 0x100:
	{
		uint32 Flags;
		_pFile->ReadLE(Flags);
		// The oldest header stores the flags in 32 bits, of which the low 16 are kept.
		m_Flags = uint16(Flags);
		m_Name.Read(_pFile);
		m_Comment.Read(_pFile);
		_pFile->ReadLE(m_Duration);
		// These four values are read only to move past them; nothing keeps them.
		int32 i0, i1;
		fp32 f0, f1;
		_pFile->ReadLE(i0);
		_pFile->ReadLE(i1);
		_pFile->ReadLE(f0);
		_pFile->ReadLE(f1);
		// Headers before 0x103 hold no time format, so it is set to 0 here instead of keeping an
		// earlier value.
		m_TimeFormat = 0;
		break;
	}
	case 0x101:
	case 0x102:
		_pFile->ReadLE(m_Flags);
		m_Name.Read(_pFile);
		m_Comment.Read(_pFile);
		if (Version == 0x101)
		{
			int16 i0, i1;
			_pFile->ReadLE(i0);
			_pFile->ReadLE(i1);
		}
		m_TimeFormat = 0;
		break;
	case 0x103:
		_pFile->ReadLE(m_TimeFormat);
		_pFile->ReadLE(m_Flags);
		m_Name.Read(_pFile);
		m_Comment.Read(_pFile);
		break;
	default:
		ThrowError("Read", CStr("Unsupported file-format version %.4x", Version).Str());
	}
	// Name and comment are dropped only after reading, because their bytes have to be passed over
	// in any case. Bit 0 of the flags drops the name, bit 1 the comment.
	if (_Flags & 1)
		m_Name = "";
	if (_Flags & 2)
		m_Comment = "";
}

// The field order is that of case 0x103 in ReadData, time format before flags; the two must change
// together.
void CXR_Anim_SequenceData::WriteData(CCFile* _pFile) const
{
	_pFile->WriteLE(uint32(0x103));
	_pFile->WriteLE(m_TimeFormat);
	_pFile->WriteLE(m_Flags);
	m_Name.Write(_pFile);
	m_Comment.Write(_pFile);
}

// The header form inside compressed sets: a 16-bit version instead of 32, then the flags, with no
// name or comment. Both strings therefore stay as they were.
void CXR_Anim_SequenceData::ReadDataOld(CCFile* _pFile, int /*_Flags*/)
{
	uint16 Version;
	_pFile->ReadLE(Version);
	if (Version < 0x100 || Version > 0x102)
		ThrowError("Read", CStr("Unsupported file-format version %.4x", uint32(Version)).Str());
	_pFile->ReadLE(m_Flags);
	if (Version <= 0x101)
	{
		int16 i0, i1;
		_pFile->ReadLE(i0);
		_pFile->ReadLE(i1);
	}
	m_TimeFormat = 0;
}

// ---------------------------------------------------------------------------------
// Keyframe sequences
// ---------------------------------------------------------------------------------
// The smallest key frame on file: version word, a data key without text (22 bytes)
// and the two key counts.
static const int ANIM_MIN_KEYFRAME_BYTES = 4 + 22 + 4 + 4;

void CXR_Anim_Sequence::ReadFrames(CCFile* _pFile)
{
	uint32 nFrames;
	_pFile->ReadLE(nFrames);
	// For example, 100 frames need at least 3400 bytes left in the file, or the count is refused
	// before the list is sized.
	Anim_CheckCount(_pFile, int64(nFrames), ANIM_MIN_KEYFRAME_BYTES, "CXR_Anim_Sequence::Read");
	// Read into a list of its own, so a failure leaves the sequence as it was.
	TList_Vector<TPtr<CXR_Anim_Keyframe>> lspFrames;
	lspFrames.SetLen(int(nFrames));
	for (int i = 0; i < int(nFrames); i++)
	{
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		if (!spFrame)
			ThrowMemError("Read");
		spFrame->Read(_pFile);
		// Evaluation reads as many keys from every frame as frame 0 holds.
		if (i > 0 && (spFrame->m_lRotKeys.Len() < lspFrames[0]->m_lRotKeys.Len() ||
						 spFrame->m_lMoveKeys.Len() < lspFrames[0]->m_lMoveKeys.Len()))
			ThrowError("Read", CStr("Key frame %d holds fewer keys than key frame 0. (%s)", i, _pFile->GetFileName().Str()).Str());
		lspFrames[i] = spFrame;
	}
	m_lspFrames = lspFrames;
}

void CXR_Anim_Sequence::Read(CCFile* _pFile, int _Flags)
{
	ReadData(_pFile, _Flags);
	ReadFrames(_pFile);
}

// Differs from Read only in the header; the key frames are stored the same way.
// CXR_Anim_Base::ReadCompressed calls it on an unpacked memory file.
void CXR_Anim_Sequence::ReadOld(CCFile* _pFile, int _Flags)
{
	ReadDataOld(_pFile, _Flags);
	ReadFrames(_pFile);
}

void CXR_Anim_Sequence::Write(CCFile* _pFile, int _RotVersion) const
{
	// The packed 32-bit rotation forms are not written for sequences: a request for 2 or 3 becomes
	// 4, with 16 bits for each angle. Other values pass through, and an unknown one raises an
	// error at the first rotation key.
	int RotVersion = (_RotVersion == 2 || _RotVersion == 3) ? 4 : _RotVersion;
	WriteData(_pFile);
	_pFile->WriteLE(uint32(m_lspFrames.Len()));
	for (int i = 0; i < m_lspFrames.Len(); i++)
		m_lspFrames[i]->Write(_pFile, RotVersion);
}
