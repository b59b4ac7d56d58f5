// CXR_ThinSolid: the stored, run-time form of a convex collision solid: its planes in
// single precision and the skeleton node that carries it. Models keep thin solids in
// thin arrays and store each as one geometry record:
//   int16 version 0x0100, int16 plane count n, uint16 node, uint16 second field,
//   n planes of four floats (normal x, y, z, distance)  -- 8 + 16 n bytes.
// ReadGeometry is safe on untrusted input: the plane count is checked against the
// bytes the file still holds before anything is allocated.
#ifndef XRTHINSOLID_H
#define XRTHINSOLID_H

#include "MDA_ThinArray.h"
#include "MMath.h"

class CCFile;
class CSolid;

enum
{
	XR_THINSOLID_VERSION = 0x0100, // the only record version
	XR_THINSOLID_RECORDHEAD = 8,   // bytes of a record before its planes
	XR_THINSOLID_PLANESIZE = 16,   // bytes of one stored plane
};

class CXR_ThinSolid
{
public:
	TThinArray<CPlane3Dfp32> m_lPlanes; // outward-facing planes
	uint16 m_iNode;                     // skeleton node (bone) whose transform carries the solid
	uint16 m_Field2;                    // 0 in every solid this system makes; kept as stored

	CXR_ThinSolid() : m_iNode(0), m_Field2(0) {}
	CXR_ThinSolid(const CXR_ThinSolid& _Other) : m_iNode(0), m_Field2(0) { *this = _Other; }
	// Copies the planes and both 16-bit fields.
	CXR_ThinSolid& operator=(const CXR_ThinSolid& _Other);

	// Float copies of the solid's planes, its node index (low 16 bits) and a second
	// field of 0. The solid's meshed state does not matter: only planes are taken.
	void Create(const CSolid* _pSolid);

	// Reads one record. A version other than 0x0100 raises "Unsupported version (%.4x >
	// %.4x)" under "CXR_ThinSolid::ReadGeometry" and keeps the previous planes; a plane
	// count the file cannot hold raises before the array is resized.
	void ReadGeometry(CCFile* _pFile);
	// Writes one record with the low 16 bits of the plane count.
	void WriteGeometry(CCFile* _pFile) const;
	// Bytes WriteGeometry writes.
	int GetRecordSize() const { return XR_THINSOLID_RECORDHEAD + XR_THINSOLID_PLANESIZE * (m_lPlanes.Len() & 0xffff); }

	// Distance from _Origin along _Dir at which the ray enters the solid: 0 when the
	// origin is inside, -1 when the ray misses, 3.4028235e38 for a solid without planes.
	fp32 GetRayDistance(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir) const;
};

#endif
