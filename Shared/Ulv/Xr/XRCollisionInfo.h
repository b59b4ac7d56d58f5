// CCollisionInfo: the result record of every intersection and movement query. The
// caller owns it and the query fills it; the "nearest" contact is the one with the
// smallest time. A plain record, copied whole.
#ifndef XRCOLLISIONINFO_H
#define XRCOLLISIONINFO_H

#include "MMath.h"

#include <cstddef>

class CXW_Surface;

class CCollisionInfo
{
public:
	// The first word: bit 0 valid, bit 1 a caller's flag that Clear keeps, bits 2-7 the
	// signed query type the caller sets (1: test against bounds only), bits 8-31 the
	// signed index of the object that was hit (-1 for none).
	uint32 m_bIsValid : 1;
	uint32 m_bCallerFlag : 1;
	int32 m_CollisionType : 6;
	int32 m_iObject : 24;
	uint8 m_iObjectTag;        // the tag of the collision-set entry that was hit
	fp32 m_Time;               // fraction of the movement at which the contact lies
	fp32 m_Distance;           // from the start of the line to the contact; for spheres the centre
	                           // distance minus both radii (negative when they overlap)
	CVec3Dfp32 m_Pos;          // contact point
	CVec3Dfp32 m_LocalPos;     // contact point in the space of the model that was hit
	uint32 m_Reserved;
	uint32 m_lQueryData[16];   // filled by the queries of other subsystems
	CVec3Dfp32 m_Velocity;     // velocity of the contact point of what was hit
	uint32 m_Spare;
	CPlane3Dfp32 m_Plane;      // contact plane, its normal against the movement
	CXW_Surface* m_pSurface;   // surface at the contact, null when none; not owned
	uint32 m_UserData;
	// Set by the queries of skinned models: the skeleton node that was hit (0 for an
	// unskinned model), the matrix from model space into that node's space (identity
	// for an unskinned model) and the type code of the collision solid.
	int32 m_iLocalNode;
	CMat4Dfp32 m_LocalNodeMat;
	int32 m_SolidType;

	// Clear; the fields Clear leaves are zero here, so a fresh record is fully defined.
	CCollisionInfo();

	// Keeps the caller's flag, clears the valid bit and the query type, sets the index
	// to -1; tag, time, distance, reserved word, surface and user word become 0. The
	// positions, query data, velocity, spare word, plane and the node fields are left
	// as they were.
	void Clear();

	// Takes _Other whole when it is valid and this record is invalid or has a strictly
	// larger time (a tie keeps what was here first). Returns whether it did.
	bool Improve(const CCollisionInfo& _Other);
	// Improve's test without copying.
	bool IsImprovedBy(const CCollisionInfo& _Other) const;
};

// The valid bit, caller's flag, query type and object index share one 32-bit word.
static_assert(offsetof(CCollisionInfo, m_iObjectTag) == 4, "CCollisionInfo's first word holds four bit fields");

#endif
