// The character's movement step against Bullet's kinematic character controller.
//
// The room: a floor 2040 x 2040 and four walls 256 high around it, as 32 static
// boxes (a box's half-extents are bytes, at most 255: the floor is 4 x 4 tiles, each
// wall four pieces). In it 1, 16 or 64 characters stand on a grid 64 units apart, each a box of
// half-size 12 x 12 x 28 standing on its feet, all walking toward +x at the walking
// control (stick (1, 0, 0), control mode 0) with the movement model's gravity.
// Every 120 ticks the characters are put back at their start (not timed), so the
// walk covers open floor, the far wall and sliding along it.
//
// Rows, one tick of every character per iteration; the figure that matters is the
// time per character ("per_char", in ns):
// - CharMove/Phys_Move/<n>: per character, the objects it may touch gathered into a
//   selection (its box grown by its velocity and 16 units, as the control pump does),
//   then CWObject_Character::Phys_Move over one whole tick: the user acceleration
//   (ground probe, stick, slope and air control), the mediums, the world's
//   collision-checked move and the idle and step bookkeeping.
// - CharMove/Bullet/<n>: a btKinematicCharacterController per character, a pair-caching
//   ghost box of the same size in a btDiscreteDynamicsWorld with the same static
//   boxes, walking the same displacement per tick with the same gravity; one
//   stepSimulation of one tick (the broadphase update and every controller's step).
// "allocs" is the heap blocks taken per tick on the calling thread; "mean_x" and
// "feet_z" where the characters' feet are at the end (both walk on the floor, z 0). Goal: the
// character's step costs at most 1.5 x Bullet's per character.
#include "BenchMain.h"

#include "CharTestSupport.h"
#include "MDA_MemoryManager.h"
#include "Server/WServer_Core.h"

#ifdef ZDK_HAVE_BULLET
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>
#endif

#include <memory>
#include <vector>

namespace
{
const fp32 g_Half = 1020.0f;
const fp32 g_Tile = 255.0f; // half-extent of a floor tile and of a wall piece

// The boxes of the room as (centre, half-extents).
std::vector<std::pair<CVec3Dfp32, CVec3Dfp32>> RoomBoxes()
{
	std::vector<std::pair<CVec3Dfp32, CVec3Dfp32>> l;
	for (int i = 0; i < 4; i++)
	{
		const fp32 c = -g_Half + g_Tile + fp32(i) * 2.0f * g_Tile;
		for (int j = 0; j < 4; j++)
			l.push_back({CVec3Dfp32(c, -g_Half + g_Tile + fp32(j) * 2.0f * g_Tile, -8.0f), CVec3Dfp32(g_Tile, g_Tile, 8.0f)});
		l.push_back({CVec3Dfp32(g_Half + 8.0f, c, 128.0f), CVec3Dfp32(8.0f, g_Tile, 128.0f)});
		l.push_back({CVec3Dfp32(-g_Half - 8.0f, c, 128.0f), CVec3Dfp32(8.0f, g_Tile, 128.0f)});
		l.push_back({CVec3Dfp32(c, g_Half + 8.0f, 128.0f), CVec3Dfp32(g_Tile, 8.0f, 128.0f)});
		l.push_back({CVec3Dfp32(c, -g_Half - 8.0f, 128.0f), CVec3Dfp32(g_Tile, 8.0f, 128.0f)});
	}
	return l;
}
const fp32 g_Width = 12.0f;
const fp32 g_Height = 28.0f;
const int g_ResetTicks = 120;

CVec3Dfp32 StartOf(int _i, int _n)
{
	const int nSide = _n <= 1 ? 1 : 8;
	return CVec3Dfp32(-g_Half + 200.0f + fp32(_i / nSide) * 64.0f, -224.0f + fp32(_i % nSide) * 64.0f, 1.0f);
}

int64 Allocs()
{
	return CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
}

// The engine's world server (its own space, selections and collision-checked mover)
// over the world data and registries of the character tests, outside a test.
class CCharBenchWorld : public NCharTest::CharWorld
{
public:
	void TestBody() override {}
	TPtr<CWorld_ServerCore> m_spCore;
	std::vector<CWObject_Character*> m_lpChars;

	void Box(const CVec3Dfp32& _Centre, const CVec3Dfp32& _Half)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Centre);
		const int iObj = m_spCore->Object_Create_3("TestThing", Mat);
		CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, _Half, OBJECT_FLAGS_PHYSOBJECT,
			OBJECT_FLAGS_CHARACTER, 0);
		m_spCore->Object_SetPhysics(iObj, State, Mat);
	}
	void Build(int _n)
	{
		SetUp();
		m_spCore = new CWorld_ServerCore;
		m_spCore->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, new CRegistry_Dynamic, m_spWData);
		m_spCore->World_Init("CharMove", 0);
		for (const auto& B : RoomBoxes())
			Box(B.first, B.second);
		for (int i = 0; i < _n; i++)
		{
			spCRegistry spKeys = new CRegistry_Dynamic;
			spKeys->AddKey("CLASSNAME", "Character");
			const int iObj = m_spCore->World_SpawnObject(spKeys, nullptr);
			CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(m_spCore->Object_Get(iObj));
			if (!pChar)
				continue;
			CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
			pCD->m_PhysWidth = uint8(g_Width);
			pCD->m_PhysHeight = uint8(g_Height);
			pCD->m_SpeedForward = 8.0f;
			pCD->m_SpeedSideways = 6.0f;
			pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
			// The body is given where it fits: at its start, above the floor.
			CMat4Dfp32 Mat;
			Mat.Unit();
			Mat.SetRow(3, StartOf(i, _n));
			m_spCore->Object_SetPosition_2(iObj, Mat, false);
			CWObject_Character::Char_SetPhysics(pChar, m_spCore, m_spCore,
				CWObject_Character::CHAR_PHYS_NORMAL, false, true);
			m_lpChars.push_back(pChar);
		}
		Reset();
	}
	void Close()
	{
		m_lpChars.clear();
		m_spCore->World_Close();
		m_spCore = nullptr;
		TearDown();
	}
	void Reset()
	{
		for (size_t i = 0; i < m_lpChars.size(); i++)
		{
			CMat4Dfp32 Mat;
			Mat.Unit();
			Mat.SetRow(3, StartOf(int(i), int(m_lpChars.size())));
			m_spCore->Object_SetPosition_2(m_lpChars[i]->m_iObject, Mat, false);
			m_lpChars[i]->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
	}
	void Tick()
	{
		CWorld_Server* pW = m_spCore;
		for (CWObject_Character* pChar : m_lpChars)
		{
			CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
			pCD->m_ControlMove = pCD->m_MoveVector = CVec3Dfp32(1.0f, 0.0f, 0.0f);
			const int iSel = pW->Selection_PushEmpty();
			CBox3Dfp32 Bound;
			pW->Phys_GetPhysBox(pChar->m_PhysState, pChar->m_Pos, Bound);
			Bound.Expand(Bound.m_Min + pChar->m_PhysVelocity);
			Bound.Expand(Bound.m_Max + pChar->m_PhysVelocity);
			pW->Selection_AddBoundBox(iSel, pChar->m_PhysState.m_ObjectIntersectFlags | pChar->m_PhysState.m_ObjectFlags,
				Bound.m_Min - CVec3Dfp32(16.0f, 16.0f, 16.0f), Bound.m_Max + CVec3Dfp32(16.0f, 16.0f, 16.0f));
			pW->Selection_RemoveOnIndex(iSel, pChar->m_iObject);
			pCD->m_iMoveSelection = iSel;
			CWObject_Character::Phys_Move(iSel, pChar, pCD, pW, 1.0f, false);
			pW->Selection_Pop();
			pCD->m_iMoveSelection = -1;
		}
	}
	fp32 Mean(int _k) const
	{
		fp32 x = 0.0f;
		for (CWObject_Character* pChar : m_lpChars)
			x += pChar->m_Pos.k[3][_k];
		return m_lpChars.empty() ? 0.0f : x / fp32(m_lpChars.size());
	}
};

void BM_PhysMove(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	CCharBenchWorld World;
	World.Build(n);
	for (int i = 0; i < 3; i++)
		World.Tick();
	int Ticks = 0;
	int64 nAllocs = 0, nTimed = 0;
	for (auto _ : _State)
	{
		const int64 a0 = Allocs();
		World.Tick();
		nAllocs += Allocs() - a0;
		nTimed++;
		if (++Ticks == g_ResetTicks)
		{
			_State.PauseTiming();
			World.Reset();
			Ticks = 0;
			_State.ResumeTiming();
		}
	}
	_State.counters["per_char"] =
		benchmark::Counter(fp64(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	_State.counters["allocs"] = fp64(nAllocs) / fp64(nTimed > 0 ? nTimed : 1);
	_State.counters["mean_x"] = World.Mean(0);
	_State.counters["feet_z"] = World.Mean(2);
	_State.counters["chars"] = fp64(World.m_lpChars.size());
	World.Close();
}
BENCHMARK(BM_PhysMove)->Name("CharMove/Phys_Move")->Arg(1)->Arg(16)->Arg(64);

#ifdef ZDK_HAVE_BULLET
struct CBulletWorld
{
	btDefaultCollisionConfiguration m_Config;
	btCollisionDispatcher m_Dispatcher {&m_Config};
	btDbvtBroadphase m_Broadphase;
	btSequentialImpulseConstraintSolver m_Solver;
	btGhostPairCallback m_GhostCallback;
	std::unique_ptr<btDiscreteDynamicsWorld> m_pWorld;
	std::vector<std::unique_ptr<btBoxShape>> m_lShapes;
	std::vector<std::unique_ptr<btCollisionObject>> m_lStatics;
	std::vector<std::unique_ptr<btPairCachingGhostObject>> m_lGhosts;
	std::vector<std::unique_ptr<btKinematicCharacterController>> m_lControllers;
	btBoxShape m_CharShape {btVector3(g_Width, g_Width, g_Height)};
	const fp32 m_Dt = 0.05f;

	void Box(const btVector3& _Centre, const btVector3& _Half)
	{
		m_lShapes.push_back(std::make_unique<btBoxShape>(_Half));
		auto pObj = std::make_unique<btCollisionObject>();
		pObj->setCollisionShape(m_lShapes.back().get());
		btTransform T;
		T.setIdentity();
		T.setOrigin(_Centre);
		pObj->setWorldTransform(T);
		m_pWorld->addCollisionObject(pObj.get(), btBroadphaseProxy::StaticFilter,
			btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
		m_lStatics.push_back(std::move(pObj));
	}
	explicit CBulletWorld(int _n)
	{
		m_Broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&m_GhostCallback);
		m_pWorld = std::make_unique<btDiscreteDynamicsWorld>(&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Config);
		for (const auto& B : RoomBoxes())
			Box(btVector3(B.first.k[0], B.first.k[1], B.first.k[2]), btVector3(B.second.k[0], B.second.k[1], B.second.k[2]));
		for (int i = 0; i < _n; i++)
		{
			auto pGhost = std::make_unique<btPairCachingGhostObject>();
			pGhost->setCollisionShape(&m_CharShape);
			pGhost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
			auto pCtrl = std::make_unique<btKinematicCharacterController>(pGhost.get(), &m_CharShape, 16.0f,
				btVector3(0, 0, 1));
			// The movement model's gravity, 1.998 units a tick per tick.
			pCtrl->setGravity(btVector3(0, 0, -1.998f / (m_Dt * m_Dt)));
			m_pWorld->addCollisionObject(pGhost.get(), btBroadphaseProxy::CharacterFilter,
				btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
			m_pWorld->addAction(pCtrl.get());
			m_lGhosts.push_back(std::move(pGhost));
			m_lControllers.push_back(std::move(pCtrl));
		}
		Reset();
	}
	~CBulletWorld()
	{
		for (auto& pCtrl : m_lControllers)
			m_pWorld->removeAction(pCtrl.get());
		for (auto& pGhost : m_lGhosts)
			m_pWorld->removeCollisionObject(pGhost.get());
		for (auto& pObj : m_lStatics)
			m_pWorld->removeCollisionObject(pObj.get());
	}
	void Reset()
	{
		for (size_t i = 0; i < m_lGhosts.size(); i++)
		{
			const CVec3Dfp32 p = StartOf(int(i), int(m_lGhosts.size()));
			m_lControllers[i]->warp(btVector3(p.k[0], p.k[1], p.k[2] + g_Height));
			m_lControllers[i]->reset(m_pWorld.get());
			// The walking speed of the movement model: 8 units a tick at full stick.
			m_lControllers[i]->setWalkDirection(btVector3(8.0f, 0.0f, 0.0f));
		}
	}
	void Tick() { m_pWorld->stepSimulation(m_Dt, 0, m_Dt); }
	fp32 Mean(int _k) const
	{
		fp32 x = 0.0f;
		for (const auto& pGhost : m_lGhosts)
			x += fp32(pGhost->getWorldTransform().getOrigin()[_k]) - (_k == 2 ? g_Height : 0.0f);
		return m_lGhosts.empty() ? 0.0f : x / fp32(m_lGhosts.size());
	}
};

void BM_Bullet(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	CBulletWorld World(n);
	for (int i = 0; i < 3; i++)
		World.Tick();
	int Ticks = 0;
	int64 nAllocs = 0, nTimed = 0;
	for (auto _ : _State)
	{
		const int64 a0 = Allocs();
		World.Tick();
		nAllocs += Allocs() - a0;
		nTimed++;
		if (++Ticks == g_ResetTicks)
		{
			_State.PauseTiming();
			World.Reset();
			Ticks = 0;
			_State.ResumeTiming();
		}
	}
	_State.counters["per_char"] =
		benchmark::Counter(fp64(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	_State.counters["allocs"] = fp64(nAllocs) / fp64(nTimed > 0 ? nTimed : 1);
	_State.counters["mean_x"] = World.Mean(0);
	_State.counters["feet_z"] = World.Mean(2);
}
BENCHMARK(BM_Bullet)->Name("CharMove/Bullet")->Arg(1)->Arg(16)->Arg(64);
#endif
} // namespace

ZDK_BENCH_MAIN();
