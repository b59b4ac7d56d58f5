// CWObject_AttachModel: a damage object that lives attached to another object (an
// arrow stuck in a character, a burning effect on a body part). It hooks itself into
// the object hierarchy as a child of its parent, optionally at a skeleton node (data
// word 7), damages its parent periodically, and on the client places itself on the
// parent's animated skeleton or skins its model with it. SpawnAttached and
// SpawnAttachedAligned are the spawn-and-attach operations projectiles use.
//
// Server thread; the client message handler reads only client copies.
#ifndef WOBJ_ATTACHMODEL_H
#define WOBJ_ATTACHMODEL_H

#include "WObj_Damage.h"

class CCollisionInfo;

enum
{
	OBJMSG_CHAR_ATTACHMODEL = 0x1048,   // to a character: param0 the node, param1 the attach type
	OBJMSG_OBJECT_GETMATRIX = 0x106D,   // client: x of vector 0 the fraction, data a 64-byte matrix
	ATTACHMODEL_CLIENTFLAGS_ATTACHED = 0x400000,
};

class CWObject_AttachModel : public CWObject_Damage
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_AttachType;          // "ATTACHTYPE": harmless 0, painfull 1, leathal 2, or a number
	uint8 m_bAllowAttachedOnly;  // "ALLOWATTACHEDONLY"
	int32 m_DamageCountdown;     // ticks

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	// The damage object's step; then with a record: attach to its valid collision, or,
	// when only attached use is allowed, go on the next tick.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	// Hurts the parent at once and then every duration + 1 ticks; then the effect
	// model's step.
	void OnRefresh() override;

	// Attaches to _iParent at skeleton node _iNode (0: the parent itself), placed by
	// _pLocalMat when given, else by the inverse of the node's matrix with _bUseNode.
	void AttachTo(int _iParent, int _iNode, const CMat4Dfp32* _pLocalMat, bool _bUseNode);
	// Aligned to the normal when asked (axis 0: x along it, up as second; axis 2: z
	// along it, world x as second), then attached to the hit object unless it is the
	// world.
	void AttachToCollision(const CCollisionInfo* _pInfo, bool _bAlign, int _Axis);

	// _Mat aligned to the collision normal (the rule of AttachToCollision).
	static void AlignToNormal(CMat4Dfp32& _Mat, const CVec3Dfp32& _Normal, int _Axis);
	// Creates _pClass at _pMat (the owner's matrix when null) owned by _iOwner and, when
	// it is an attach model, attaches it. The new index, 0 when creation failed.
	static int SpawnAttached(CWorld_Server* _pWServer, const char* _pClass, int _iOwner, const CMat4Dfp32* _pMat,
		int _iParent, int _iNode, const CMat4Dfp32* _pLocalMat, bool _bUseNode);
	static int SpawnAttachedAligned(CWorld_Server* _pWServer, const char* _pClass, int _iOwner,
		const CMat4Dfp32* _pMat, const CCollisionInfo* _pInfo, bool _bAlign, int _Axis);

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

#endif
