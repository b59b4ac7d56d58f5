// Texture mappings shared by world geometry and the world compiler. Map sources give a
// face's mapping as level editors do (offsets, scales and a rotation: CXR_BoxMapping);
// compiled worlds store the resulting pair of texture axes (CXR_PlaneMapping). Both
// conversions pick the same base axes from the face normal:
//   floors and ceilings (|n.z + e| > the horizontal length): U (1,0,0), V (0,-1,0),
//     rotated in the (x, y) plane;
//   walls facing along x (|n.y| < |n.x| + e): U (0,1,0), V (0,0,-1), in (y, z);
//   walls facing along y: U (1,0,0), V (0,0,-1), in (x, z).
// The readers are safe on untrusted input: a short file raises the file's read error
// and leaves the mapping as it was.
#ifndef XRTEXTUREMAPPING_H
#define XRTEXTUREMAPPING_H

#include "MMath.h"

class CCFile;
class CXR_BoxMapping;

// Texture coordinates of a point x: u = x . U axis + U offset, v = x . V axis + V offset.
class CXR_PlaneMapping
{
public:
	CVec3Dfp32 m_U;
	fp32 m_UOffset;
	CVec3Dfp32 m_V;
	fp32 m_VOffset;

	// U axis (1,0,0), V axis (0,1,0), offsets 0.
	CXR_PlaneMapping();

	// The axes of a box mapping on a face with normal _Normal (need not be unit length).
	void Create(const CXR_BoxMapping& _Mapping, const CVec3Dfp64& _Normal);
	// The same for a plane: its normal widened to doubles.
	void Create(const CXR_BoxMapping& _Mapping, const CPlane3Dfp32& _Plane);

	// True when both axes lie within _Epsilon (distance) and both offsets within _Epsilon.
	bool AlmostEqual(const CXR_PlaneMapping& _Other, fp32 _Epsilon) const;

	// Eight little-endian floats: U axis, U offset, V axis, V offset, field by field.
	void Read(CCFile* _pFile);
	// The same 32 bytes taken in one block, then decoded field by field.
	void ReadRaw(CCFile* _pFile);
	// The eight floats in the order Read takes them.
	void Write(CCFile* _pFile) const;
};

// A mapping as editors give it: offsets, scales and a rotation in degrees.
class CXR_BoxMapping
{
public:
	fp32 m_UOffset;
	fp32 m_VOffset;
	fp32 m_UScale;
	fp32 m_VScale;
	fp32 m_Rotation;

	// Offsets 0, scales 1, rotation 0.
	CXR_BoxMapping();

	// The offsets, scales and rotation (-180 ... 180) that give _Mapping's axes; the
	// base axes are chosen with the tolerance _Epsilon. A mirrored V axis gives a
	// negative V scale.
	void Create(const CXR_PlaneMapping& _Mapping, fp32 _Epsilon);

	// False when the rotations differ by more than _Epsilon (as numbers, no wrap at
	// 360), or the offsets or the scales, as 2D points, lie further apart than _Epsilon.
	bool AlmostEqual(const CXR_BoxMapping& _Other, fp32 _Epsilon) const;

	// Five little-endian floats: U offset, V offset, U scale, V scale, rotation.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

#endif
