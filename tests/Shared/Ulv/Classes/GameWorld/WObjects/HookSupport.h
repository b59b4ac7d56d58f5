// What the tests of hooks, engines, engine paths and breakables share: a mover of the
// tests that slides along x at the speed of its key TESTSPEED, hand-built path blocks
// (the keyframes of one path and the world's block of paths), the world-data resource
// that serves such a block as the world's "$WORLD:0", and a fixture with the world
// spawn, client copies of every object and the position of an object asked on the
// server and on its copy.
#ifndef HOOKSUPPORT_H
#define HOOKSUPPORT_H

#include "AttachSupport.h"

#include "WDataRes_XW.h"
#include "WObjects/WObj_Debris.h"
#include "WObjects/WObj_Hook.h"

#include <vector>

// x = speed x t, speed from TESTSPEED (500 when not given).
class CWObject_TestSlider : public CWObject_Attach
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_Speed = 500.0f;
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override;
	void OnEvalKey(const CRegistry* _pKey) override;
	static void ClientMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient, fp32 _Time, CMat4Dfp32& _Mat);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

namespace NHookTest
{
typedef std::vector<uint8> CBytes;

class CKey
{
public:
	fp32 m_Time;
	CVec3Dfp32 m_Pos;
	CQuatfp32 m_Rot;
	CKey(fp32 _t, fp32 _x, fp32 _y, fp32 _z, CQuatfp32 _q = CQuatfp32(0.0f, 0.0f, 0.0f, 1.0f))
		: m_Time(_t), m_Pos(_x, _y, _z), m_Rot(_q)
	{
	}
};

void PutU32(CBytes& _b, uint32 _v);
void PutF32(CBytes& _b, fp32 _v);
// The keyframes of one path: type word 1000, the sequence count, then per sequence the
// key count and the plain 32-byte keys (time, position, quaternion).
CBytes PathKeys(const std::vector<std::vector<CKey>>& _lSequences);
// The world's block of paths: format 1000, the count, one offset per path from the
// block's start, then per path a length word and its keyframes.
CBytes PathBlock(const std::vector<CBytes>& _lPaths);

// The world-data resources (class XWD) of these tests: every one serves ms_lBytes as
// they are when asked; none exists while ms_bMissing is set.
class CHookRc_XWResource : public CWRes_XWResource
{
	MRTC_DECLARE;

public:
	static CBytes ms_lBytes;
	static bool ms_bMissing;
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	void* GetData() override { return ms_lBytes.empty() ? nullptr : ms_lBytes.data(); }
	int GetDataSize() override { return int(ms_lBytes.size()); }
};

// Enters the resource class above for a scope, ahead of the world's own.
class CHookResourcesScope
{
	MRTC_ClassContainer m_Container;

public:
	CHookResourcesScope();
	~CHookResourcesScope();
	CHookResourcesScope(const CHookResourcesScope&) = delete;
	CHookResourcesScope& operator=(const CHookResourcesScope&) = delete;
};

class HookWorld : public NAttachTest::AttachWorld
{
public:
	CHookResourcesScope m_HookClasses;

	void SetUp() override;
	void TearDown() override;
	// Every object's OnSpawnWorld, then OnFinishSpawnWorld, as a world change does.
	void SpawnWorld() { S()->World_DoOnSpawnWorld(); }
	// Client copies of every object the server has, brought up to date.
	void CopyAll();
	// The object's position at _Time as the server object answers it, and as its
	// client copy does (through the copy's class record, message 0x204).
	CMat4Dfp32 ServerMatrix(int _iObj, fp32 _Time);
	CMat4Dfp32 ClientMatrix(int _iObj, fp32 _Time);
	// The debug matrices the server was asked to draw.
	std::vector<NSysTest::CSysServer::CDebugMatrix>& DebugMatrices() { return m_spSys->m_lDebugMatrices; }
};

// Each element finite.
bool Finite(const CMat4Dfp32& _Mat);
} // namespace NHookTest

#endif
