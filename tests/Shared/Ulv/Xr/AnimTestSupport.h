// Helpers of the animation tests: byte images through memory files, and key frames
// and sequences built from plain values.
#ifndef ANIMTESTSUPPORT_H
#define ANIMTESTSUPPORT_H

#include "MDataFile.h"
#include "XRAnim.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace NAnimTest
{
typedef std::vector<uint8> CBytes;

// A memory file over a copy of _Bytes, positioned at its start.
inline spCCFile ReadFileOf(const CBytes& _Bytes)
{
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Bytes.size()));
	if (!_Bytes.empty())
		memcpy(lBytes.GetBasePtr(), _Bytes.data(), _Bytes.size());
	spCCFile spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	return spFile;
}

// The bytes _Write puts into a fresh memory file.
template <class F>
CBytes BytesOf(F _Write)
{
	TList_Vector<uint8> lBytes;
	lBytes.Init();
	spCCFile spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	_Write(spFile.Get());
	int n = spFile->Length();
	spFile->Seek(0);
	CBytes Out(size_t(n), 0);
	if (n)
		spFile->Read(Out.data(), mint(n));
	return Out;
}

// A data file at _Path (version 3, no compression) built by _Build.
inline void WriteDataFile(const std::string& _Path, const std::function<void(CDataFile&)>& _Build)
{
	CDataFile DF;
	DF.Create(CStr(_Path.c_str()), 3, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
	_Build(DF);
	DF.Close();
}

// Little-endian byte image builder.
class CImage
{
public:
	CBytes m_Bytes;
	CImage& U8(uint8 _v)
	{
		m_Bytes.push_back(_v);
		return *this;
	}
	CImage& U16(uint16 _v) { return U8(uint8(_v)).U8(uint8(_v >> 8)); }
	CImage& U32(uint32 _v) { return U16(uint16(_v)).U16(uint16(_v >> 16)); }
	CImage& F32(fp32 _v)
	{
		uint32 u;
		memcpy(&u, &_v, 4);
		return U32(u);
	}
	// The stored string: length word, characters, blanks to a multiple of four.
	CImage& Str(const char* _p)
	{
		uint32 n = uint32(strlen(_p));
		U32(n);
		for (uint32 i = 0; i < n; i++)
			U8(uint8(_p[i]));
		while (n & 3)
		{
			U8(0x20);
			n++;
		}
		return *this;
	}
	CImage& Bytes(const CBytes& _b)
	{
		m_Bytes.insert(m_Bytes.end(), _b.begin(), _b.end());
		return *this;
	}
};

// A key frame at _Time with the given rotation and movement keys.
inline TPtr<CXR_Anim_Keyframe> MakeFrame(fp32 _Time, const std::vector<CQuatfp32>& _lRot,
	const std::vector<CVec3Dfp32>& _lMove)
{
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	spFrame->m_DataKey.m_Time = _Time;
	spFrame->m_lRotKeys.SetLen(int(_lRot.size()));
	for (size_t i = 0; i < _lRot.size(); i++)
		spFrame->m_lRotKeys[int(i)].m_Rot = _lRot[i];
	spFrame->m_lMoveKeys.SetLen(int(_lMove.size()));
	for (size_t i = 0; i < _lMove.size(); i++)
		spFrame->m_lMoveKeys[int(i)].m_Move = _lMove[i];
	return spFrame;
}

// A unit quaternion from four numbers (normalised).
inline CQuatfp32 Quat(fp32 _x, fp32 _y, fp32 _z, fp32 _w)
{
	CQuatfp32 q(_x, _y, _z, _w);
	q.Normalize();
	return q;
}
} // namespace NAnimTest

#endif
