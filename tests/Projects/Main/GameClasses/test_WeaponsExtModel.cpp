// The effect model (keys, duration and time scale, messages, save record, client data
// and its client handlers) and the damage objects with the pain box.
#include "WeaponsTestSupport.h"

#include "TestEngine.h"
#include "WObj_Weapons/WObj_Damage.h"
#include "WObj_Weapons/WObj_ExtModel.h"
#include "WRPGCore.h"

#include "MFile.h"

#include <set>

using namespace NGameClassesTest;

namespace
{
// Fixture for the effect model, damage object and pain box tests. Each test builds objects from
// key lists, drives them with ticks or messages and reads their fields directly. Key times are in
// seconds and the fields they fill count ticks, 20 to the second.
class WeaponsExtModel : public WeaponsWorld
{
public:
	CWObject_Ext_Model* Ext(std::initializer_list<std::pair<const char*, const char*>> _lKeys,
		const char* _pClass = "Ext_Model")
	{
		return MakeAs<CWObject_Ext_Model>(_pClass, _lKeys);
	}
	// Ticks until the object is destroyed; the number of ticks, or -1 after _Max.
	int TicksUntilDestroyed(int _iObj, int _Max = 1000)
	{
		// Counts from 1 because the tick runs before the check: an object that goes during the
		// first tick gives 1. The object must exist on entry.
		for (int i = 1; i <= _Max; i++)
		{
			Tick();
			if (Destroyed(_iObj))
				return i;
		}
		return -1;
	}
};

// Builds a heading of _Turns full turns about Z combined with a tilt of 0.5 radians about X; rows
// 0 to 2 are the axes and row 3 is the position. For 0.1 turns k[0][0] is cos(36 degrees), about
// 0.81, and k[2][2] is cos(0.5), about 0.88, so a lost heading or a leftover tilt both show in one
// element.
CMat4Dfp32 Rotated(fp32 _Turns, const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	const fp32 a = _Turns * 6.2831853f;
	Mat.k[0][0] = std::cos(a);
	Mat.k[0][1] = std::sin(a);
	Mat.k[1][0] = -std::sin(a);
	Mat.k[1][1] = std::cos(a);
	// Tilted too, so that "ZRot" has work to do.
	CMat4Dfp32 Tilt;
	Tilt.Unit();
	Tilt.k[1][1] = std::cos(0.5f);
	Tilt.k[1][2] = std::sin(0.5f);
	Tilt.k[2][1] = -std::sin(0.5f);
	Tilt.k[2][2] = std::cos(0.5f);
	CMat4Dfp32 Out;
	Tilt.Multiply(Mat, Out);
	Out.SetRow(3, _Pos);
	return Out;
}
} // namespace

TEST_F(WeaponsExtModel, DurationKeysAreTicks)
{
	// Seconds times 20: "0.5" gives 10 and "1-3" anything from 20 to 60. Where both bounds are
	// equal, all eight objects must match exactly.
	struct
	{
		const char* m_pValue;
		int m_Min, m_Max;
	} lCases[] = {{"2", 40, 40}, {"0", 0, 0}, {"1-3", 20, 60}, {"0.5", 10, 10}};
	for (const auto& c : lCases)
		for (int i = 0; i < 8; i++)
		{
			CWObject_Ext_Model* pObj = Ext({{"DURATION", c.m_pValue}});
			ASSERT_TRUE(pObj);
			EXPECT_GE(pObj->m_Duration, c.m_Min) << c.m_pValue;
			EXPECT_LE(pObj->m_Duration, c.m_Max) << c.m_pValue;
			// The duration is repeated in m_iAnim2, and the animation dirty bit must be set with
			// it.
			EXPECT_EQ(int(pObj->m_iAnim2), pObj->m_Duration);
			EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_ANIM);
		}
	EXPECT_EQ(Ext({{"DESTROYDELAY", "0.25"}})->m_DestroyDelay, 5);
	// Without the key the duration is -1, which means no time limit; 0 is a real duration and ends
	// the object almost at once.
	EXPECT_EQ(Ext({})->m_Duration, -1);
}

TEST_F(WeaponsExtModel, AZeroDurationTimesOutOnTheFirstRefreshPastTickZero)
{
	CWObject_Ext_Model* pObj = Ext({{"DURATION", "0"}});
	Tick(); // animation tick 0: not above the duration
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
	Tick();
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	// The timeout also puts the duration back to -1, the value of a model without one.
	EXPECT_EQ(pObj->m_Duration, -1);
}

TEST_F(WeaponsExtModel, RandomModelPicksOneOfTheNumberedNames)
{
	// The set holds the indexes of all three names, so the final comparison demands that each is
	// drawn at least once. With even draws, 40 objects miss one of the three with a chance of
	// about 3 * (2/3)^40, well under one in a million.
	const std::set<int> Allowed = {Model("Sparks1"), Model("Sparks2"), Model("Sparks3")};
	std::set<int> Seen;
	for (int i = 0; i < 40; i++)
	{
		CWObject_Ext_Model* pObj = Ext({{"RANDMODEL0", "3,Sparks"}});
		EXPECT_TRUE(Allowed.count(pObj->m_iModel[0])) << pObj->m_iModel[0];
		Seen.insert(pObj->m_iModel[0]);
	}
	EXPECT_EQ(Seen, Allowed);
	// Without a digit the key fills model slot 0.
	EXPECT_TRUE(Allowed.count(Ext({{"RANDMODEL", "3,Sparks"}})->m_iModel[0]));
	// The digit after the key name is the model slot, and the number in the value is how many
	// names to choose from. With one name the result is certain, and slot 0 must stay empty.
	CWObject_Ext_Model* pTwo = Ext({{"RANDMODEL2", "1,Sparks"}});
	EXPECT_EQ(pTwo->m_iModel[2], Model("Sparks1"));
	EXPECT_EQ(pTwo->m_iModel[0], 0);
}

// The keys of the random animation offset, the moving-spawn duration and the first
// loop sound; a template registers every numbered model its random-model keys name.
TEST_F(WeaponsExtModel, RandomAnimationKeysAndTheTemplatesRandomModels)
{
	// Serves as the object without keys to compare with, and later lends its class record for the
	// template call.
	CWObject_Ext_Model* pPlain = Ext({});
	CWObject_Ext_Model* pObj = Ext({{"RANDANIM0", "1"}, {"DURATION_MOVINGSPAWN", "1.5"}, {"SOUND_LOOP0", "Drone"}});
	EXPECT_EQ(pObj->m_MovingSpawnDuration, 1.5f);
	EXPECT_EQ(pObj->m_iSoundLoop0, m_spMapData->GetResourceIndex_Sound("Drone"));
	// The loop sound is kept in its own field and is also put in sound slot 0.
	EXPECT_EQ(pObj->m_iSound[0], pObj->m_iSoundLoop0);
	// A random offset for one animation does not switch on the per-model flag; only RANDPERMODEL
	// does.
	EXPECT_FALSE(pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_RANDPERMODEL);
	EXPECT_FALSE(pPlain->m_ClientFlags & EXTMODEL_CLIENTFLAGS_RANDPERMODEL);
	CWObject_Ext_Model* pPer = Ext({{"RANDPERMODEL", "1"}});
	EXPECT_TRUE(pPer->m_ClientFlags & EXTMODEL_CLIENTFLAGS_RANDPERMODEL);
	EXPECT_TRUE(pPer->m_DirtyMask & CWO_DIRTYMASK_ANIM);
	// rand() draws: over a few objects the offsets are not all one value.
	std::set<int> lOffsets;
	for (int i = 0; i < 8; i++)
		lOffsets.insert(Ext({{"RANDANIM0", "1"}})->m_iAnim0);
	EXPECT_GT(lOffsets.size(), 1u);

	spCRegistry spTemplate = NWorldTest::Keys({{"CLASSNAME", "Ext_Model"}, {"RANDMODEL1", "3,Shard"}, {"RANDMODEL", "2,Flake"}});
	const int nBefore = m_spMapData->m_lspResources.Len();
	pPlain->m_pRTC->m_pfnOnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	// Three Shard models and two Flake models make five new resources. This holds only while none
	// of these names has been registered before in the test.
	EXPECT_EQ(m_spMapData->m_lspResources.Len(), nBefore + 5);
	for (const char* pName : {"Shard1", "Shard2", "Shard3", "Flake1", "Flake2"})
		m_spMapData->GetResourceIndex_Model(pName);
	// Looking up the five names adds nothing, which proves that the template registered exactly
	// these and not five others.
	EXPECT_EQ(m_spMapData->m_lspResources.Len(), nBefore + 5);
}

TEST_F(WeaponsExtModel, HalfTimeScaleHalvesTheAnimationAndDoublesTheLife)
{
	W()->m_TimeScale = 0.5f;
	CWObject_Ext_Model* pObj = Ext({{"DURATION", "2"}});
	ASSERT_EQ(pObj->m_Duration, 40);
	Tick(10); // nine refreshes: the creation tick has none
	// Each refresh at half speed holds the animation back by half a tick: 10 - 4.5 = 5.5.
	EXPECT_NEAR(pObj->GetAnimTick(m_spServer), 10.0f - 9 * 0.5f, 0.01f);
	EXPECT_EQ(CWObject_Ext_Model::GetClientData(pObj)->m_TimeScale, 0.5f);
	EXPECT_TRUE(pObj->m_DirtyMask & 0x20000);
	const int n = TicksUntilDestroyed(pObj->m_iObject);
	// 40 animation ticks at half speed take about 80 game ticks. The ten ticks already run are
	// added back, and the margin covers the creation tick and the strict comparison with the
	// duration.
	EXPECT_GE(n + 10, 79);
	EXPECT_LE(n + 10, 83);
}

TEST_F(WeaponsExtModel, BelowNormalSpeedTheOwnersTimeScaleRules)
{
	CWObject_WeaponsTarget* pOwner = Target();
	// The answer is a fraction of 65535: 16383 / 65535 is just under 0.25, hence the tolerance in
	// the check below.
	pOwner->m_lAnswers[OBJMSG_CHAR_GETTIMESCALE] = 65535 / 4;
	CWObject_Ext_Model* pObj = Ext({});
	pObj->m_iOwner = int16(pOwner->m_iObject);
	EXPECT_EQ(pObj->GetCurrentTimeScale(), 1.0f); // the world at full speed: not asked
	EXPECT_EQ(pOwner->Count(OBJMSG_CHAR_GETTIMESCALE), 0);
	W()->m_TimeScale = 0.5f;
	// The owner's scale replaces the world's and is not multiplied with it, which would give
	// 0.125.
	EXPECT_NEAR(pObj->GetCurrentTimeScale(), 0.25f, 1e-4f);
	pObj->m_iOwner = 999; // gone: the world's
	EXPECT_EQ(pObj->GetCurrentTimeScale(), 0.5f);
}

TEST_F(WeaponsExtModel, MessagesOfTheEffectModel)
{
	CWObject_Ext_Model* pObj = Ext({{"WAITSPAWN", "1"}});
	EXPECT_TRUE(pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_WAITSPAWN);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_SPAWN), 1);
	EXPECT_FALSE(pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_WAITSPAWN);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_EXTMODEL_HINTGLOW, 1), 1);
	EXPECT_TRUE(pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_HINTGLOW);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_EXTMODEL_HINTGLOW, 0), 1);
	EXPECT_FALSE(pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_HINTGLOW);

	// Duration from the models: tick + 10 + the 0.05 s steps of the longest.
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_EXTMODEL_DURATIONFROMMODELS), 1);
	// No model is set and no tick has passed, so only the fixed 10 remains.
	EXPECT_EQ(pObj->m_Duration, 10);
	int iShort = 0, iLong = 0;
	// Model durations count 65535 to the second. 0.2 s is 4 steps of 0.05 s; 0.52 s is 10.4 steps
	// and is rounded up to 11.
	TimedModel("TimedShort", &iShort)->m_Duration = uint32(0.2 * 65535);
	TimedModel("TimedLong", &iLong)->m_Duration = uint32(0.52 * 65535);
	pObj->m_iModel[0] = int16(iShort);
	CWObject_Ext_Model::SetExtraModel(pObj, 0, iLong);
	// Word 6 is the number of extra models in use. With 0 the long model is still set but ignored,
	// so the short one decides: 3 + 10 + 4 = 17.
	pObj->m_Data[6] = 0; // the extra model is not counted
	Tick(3);
	Send(pObj->m_iObject, OBJMSG_EXTMODEL_DURATIONFROMMODELS);
	EXPECT_EQ(pObj->m_Duration, 3 + 10 + 4);
	pObj->m_Data[6] = 1;
	Send(pObj->m_iObject, OBJMSG_EXTMODEL_DURATIONFROMMODELS);
	// With one extra model counted, the longest wins: 3 + 10 + 11 = 24.
	EXPECT_EQ(pObj->m_Duration, 3 + 10 + 11);
	EXPECT_EQ(int(pObj->m_iAnim2), pObj->m_Duration);
}

TEST_F(WeaponsExtModel, KeysFillTheDataWords)
{
	// The keys are chosen so as not to overwrite each other. Extra model n lives in word n / 2, so
	// 4 and 5 fill word 2, while the colours here use words 0 and 3. Extra models 0, 1, 6 or 7
	// would destroy one of these colours.
	CWObject_Ext_Model* pObj = Ext({{"COLORS0", "0xFF00FF00"}, {"COLORS3", "0"}, {"ANIMATTR1", "2.5"},
		{"EXTRAMODEL4", "Tree"}, {"EXTRAMODEL5", "Rock"}, {"NUMEXTRAMODELS", "3"}, {"RENDERFLAGS", "ZRot"}});
	// Colours are stored inverted, so a word of 0 stands for 0xFFFFFFFF and the key value 0 is
	// stored as -1.
	EXPECT_EQ(uint32(pObj->m_Data[0]), ~0xFF00FF00u);
	EXPECT_EQ(pObj->m_Data[3], -1);
	fp32 Attr1;
	// The word holds the raw bits of the float, so they are copied; a cast would convert the
	// integer's value instead.
	memcpy(&Attr1, &pObj->m_Data[5], 4);
	EXPECT_EQ(Attr1, 2.5f);
	// Extra models share words 0 to 4 with the colours: 5 is the high half of word 2.
	EXPECT_EQ(CWObject_Ext_Model::GetExtraModel(pObj, 5), Model("Rock"));
	EXPECT_EQ(CWObject_Ext_Model::GetExtraModel(pObj, 4), Model("Tree"));
	EXPECT_EQ(uint32(pObj->m_Data[2]) >> 16, uint32(Model("Rock")));
	EXPECT_EQ(pObj->m_Data[6], 3);
	EXPECT_EQ(pObj->m_ClientFlags & (EXTMODEL_CLIENTFLAGS_ZROT | EXTMODEL_CLIENTFLAGS_NOROT),
		uint32(EXTMODEL_CLIENTFLAGS_ZROT));
	// A later RENDERFLAGS key replaces the earlier rotation flag: ZRot must be gone, not joined by
	// NoRot.
	pObj->OnEvalKey(NWorldTest::Keys({{"RENDERFLAGS", "NoRot"}})->GetChild(0));
	EXPECT_EQ(pObj->m_ClientFlags & (EXTMODEL_CLIENTFLAGS_ZROT | EXTMODEL_CLIENTFLAGS_NOROT),
		uint32(EXTMODEL_CLIENTFLAGS_NOROT));
}

TEST_F(WeaponsExtModel, SpawnSoundAndLoopSoundsAtInit)
{
	CWObject_Ext_Model* pObj = Ext({{"SOUND_SPAWN", "Boom"}, {"SOUND_LOOP1", "Hum"}});
	// Only the spawn sound is played as a single sound; the loop sound goes into its slot in
	// m_iSound and must not appear here.
	ASSERT_EQ(Sounds().size(), 1u);
	// Compares only the start of the entry: the six characters of "Sound " and the digits of the
	// index.
	EXPECT_EQ(Sounds()[0].substr(0, 6 + std::to_string(pObj->m_iSoundSpawn).size()),
		"Sound " + std::to_string(pObj->m_iSoundSpawn));
	EXPECT_EQ(pObj->m_iSound[0], 0);
	EXPECT_EQ(pObj->m_iSound[1], m_spMapData->GetResourceIndex_Sound("Hum"));
	EXPECT_EQ(CWObject_Ext_Model::GetClientData(pObj)->m_TimeScale, 1.0f);
}

TEST_F(WeaponsExtModel, TheClientDataPacksTheTimeScaleAsFourRawBytes)
{
	TPtr<CWObject_Ext_Model::CClientData> spCD = new CWObject_Ext_Model::CClientData;
	int32 Full = 0;
	spCD->AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Full, nullptr);
	EXPECT_EQ(Full, 0x2);
	spCD->SetTimeScale(0.5f);
	EXPECT_EQ(spCD->AutoVar_TakeDirtyMask(), 0x2);
	spCD->SetTimeScale(0.5f);
	// Taking the mask clears it, and setting an equal value does not mark the variable again, so
	// an unchanged time scale costs no update.
	EXPECT_EQ(spCD->AutoVar_TakeDirtyMask(), 0);
	uint8 lBuffer[16];
	CAutoVarCursor Cursor(lBuffer, lBuffer + sizeof(lBuffer));
	ASSERT_TRUE(spCD->AutoVar_Pack(0x2, Cursor, nullptr));
	// The mask byte comes first, then 0.5f, which is 0x3F000000, with its lowest byte first.
	const std::vector<uint8> Expected = {0x02, 0x00, 0x00, 0x00, 0x3F};
	EXPECT_EQ(std::vector<uint8>(lBuffer, Cursor.m_pPos), Expected);
	TPtr<CWObject_Ext_Model::CClientData> spBack = new CWObject_Ext_Model::CClientData;
	CAutoVarCursor Read(lBuffer, Cursor.m_pPos);
	ASSERT_TRUE(spBack->AutoVar_Unpack(Read, nullptr));
	EXPECT_EQ(spBack->m_TimeScale, 0.5f);
	// Tries every length from 0 to 4 of the 5 bytes. The time scale must keep its starting 0, so a
	// failed read leaves no partly filled value.
	for (uint8* pEnd = lBuffer; pEnd < Cursor.m_pPos; pEnd++)
	{
		TPtr<CWObject_Ext_Model::CClientData> spCut = new CWObject_Ext_Model::CClientData;
		CAutoVarCursor Short(lBuffer, pEnd);
		EXPECT_THROW(spCut->AutoVar_Unpack(Short, nullptr), CCException);
		EXPECT_EQ(spCut->m_TimeScale, 0.0f);
	}
}

TEST_F(WeaponsExtModel, TheClientUpdateCarriesTheTimeScaleAndEveryTruncationThrows)
{
	W()->m_TimeScale = 0.5f;
	CWObject_Ext_Model* pObj = Ext({{"MODEL", "Rock"}});
	// The creation tick has no refresh, so a second tick is needed to give the object one before
	// it is copied.
	Tick(2);
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(CWObject_Ext_Model::GetClientData(pCopy)->m_TimeScale, 0.5f);
	EXPECT_EQ(pCopy->m_iModel[0], Model("Rock"));

	std::vector<uint8> Record(CWO_CLIENTUPDATE_MAXSIZE);
	TPtr<CWObject_CoreData> spOld = new CWObject_CoreData;
	const uint32 Entry[2] = {0, 0xFFFFFFFFu};
	const int n = pObj->OnCreateClientUpdate(0, Entry, spOld, Record.data(), int(Record.size()), 0);
	ASSERT_GT(n, 5);
	// Every shorter record must throw, the empty one included. Each length gets a fresh copy, so
	// nothing read from an earlier cut can help a later one.
	for (int Len = 0; Len < n; Len++)
	{
		spCWObject_Client spFresh = new CWObject_Client;
		spFresh->m_pRTC = pObj->m_pRTC;
		std::vector<uint8> Cut(Record.begin(), Record.begin() + Len);
		EXPECT_THROW(pObj->m_pRTC->m_pfnOnClientUpdate(spFresh, &Client, Cut.data(), Len), CCException) << Len;
	}
}

TEST_F(WeaponsExtModel, TheSaveAppendsTheDurationAndReadsBack)
{
	CWObject_Ext_Model* pObj = Ext({{"DURATION", "2"}});
	CWObject_Ext_Model* pPlain = Ext({});
	auto Save = [&](CWObject* _pObj) {
		return NTestSupport::WrittenBytes([&](CCFile* _pFile) { _pObj->OnSave(_pFile, m_spMapData); });
	};
	const std::vector<uint8> Bytes = Save(pObj);
	// The qualified call runs the base class's save on the same object without virtual dispatch,
	// so the difference in size is exactly what the effect model appends.
	const std::vector<uint8> Base =
		NTestSupport::WrittenBytes([&](CCFile* _pFile) { pObj->CWObject_Model::OnSave(_pFile, m_spMapData); });
	EXPECT_EQ(Bytes.size(), Base.size() + 4);
	ASSERT_GE(Bytes.size(), 4u);
	EXPECT_EQ(std::vector<uint8>(Bytes.end() - 4, Bytes.end()), (std::vector<uint8>{40, 0, 0, 0}));
	// The duration is written even when it is -1, so the record has the same size with or without
	// the key, and a load can always expect the four bytes.
	EXPECT_EQ(Save(pPlain).size(), Bytes.size());

	CWObject_Ext_Model* pBack = Ext({});
	CReadFile In(Bytes);
	pBack->OnLoad(In.Get(), m_spMapData);
	EXPECT_EQ(pBack->m_Duration, 40);
	// Cuts the record in the middle of the appended duration: the base part still reads, and the
	// throw must leave the duration at -1.
	std::vector<uint8> Short(Bytes.begin(), Bytes.end() - 2);
	CReadFile Cut(Short);
	CWObject_Ext_Model* pCut = Ext({});
	EXPECT_THROW(pCut->OnLoad(Cut.Get(), m_spMapData), CCException);
	EXPECT_EQ(pCut->m_Duration, -1);
}

TEST_F(WeaponsExtModel, RenderWaitsForTheSpawnAndDrawsAtMostTenExtraModels)
{
	CWObject_Ext_Model* pObj = Ext({{"MODEL", "Rock"}, {"WAITSPAWN", "1"}});
	for (int i = 0; i < 10; i++)
		CWObject_Ext_Model::SetExtraModel(pObj, i, Model(("Extra" + std::to_string(i)).c_str()));
	// A count above the ten that fit in words 0 to 4. Drawing must stop at ten rather than read on
	// into the words behind them.
	pObj->m_Data[6] = 12;
	CWeaponsClient Client;
	NTestSupport::CTestEngine Engine;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	EXPECT_TRUE(Engine.m_lModels.empty());

	Send(pObj->m_iObject, OBJMSG_SPAWN);
	// The spawn message changes the server object, so a new copy is needed to see the cleared
	// flag.
	pCopy = Copy(Client, pObj->m_iObject);
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	// The main model comes first, followed by the ten extra models in order.
	ASSERT_EQ(Engine.m_lModels.size(), 11u);
	EXPECT_EQ(Engine.m_lModels[1].m_pModel, m_spMapData->GetResource_Model(Model("Extra0")));
	EXPECT_EQ(Engine.m_lModels[10].m_pModel, m_spMapData->GetResource_Model(Model("Extra9")));
	// Colours are inverted back for the render state.
	EXPECT_EQ(Engine.m_lModels[0].m_AnimState.m_Data[0], ~pObj->m_Data[0]);
}

TEST_F(WeaponsExtModel, RenderFlagsShapeTheRenderMatrix)
{
	const CVec3Dfp32 Pos(5.0f, 6.0f, 7.0f);
	for (const char* pFlag : {"NoRot", "ZRot"})
	{
		CWObject_Ext_Model* pObj = Ext({{"RENDERFLAGS", pFlag}});
		m_spServer->Object_SetPosition_2(pObj->m_iObject, Rotated(0.1f, Pos), false);
		CWeaponsClient Client;
		CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
		pCopy->m_LinkedPos = Rotated(0.1f, Pos);
		// With both positions equal, blending between them cannot change the expected matrix.
		pCopy->m_LastPos = pCopy->m_LinkedPos;
		CMat4Dfp32 Mat;
		ASSERT_TRUE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
		EXPECT_EQ(Mat.GetRow(3), Pos);
		// The tilted input has about 0.88 here; 1 means that the Z axis is upright again.
		EXPECT_NEAR(Mat.k[2][2], 1.0f, 1e-5f) << pFlag;
		// The rows must stay of unit length and at right angles, in the pairs 0-1, 1-2 and 2-0, so
		// removing the tilt may not scale or skew the model.
		for (int r = 0; r < 3; r++)
		{
			EXPECT_NEAR(Mat.GetRow(r).Length(), 1.0f, 1e-5f) << pFlag;
			EXPECT_NEAR(Mat.GetRow(r).Dot(Mat.GetRow((r + 1) % 3)), 0.0f, 1e-5f) << pFlag;
		}
		if (CStr(pFlag) == "NoRot")
			EXPECT_EQ(Mat.k[0][0], 1.0f);
		else
			EXPECT_LT(Mat.k[0][0], 0.99f); // the heading stays
	}
}

TEST_F(WeaponsExtModel, TheEmitterRestartsItsAnimationAtRandom)
{
	CWObject_Ext_ModelEmitter* pObj =
		MakeAs<CWObject_Ext_ModelEmitter>("Ext_ModelEmitter", {{"FREQUENCY", "0.05"}, {"MINDURATION", "0.25"}});
	ASSERT_TRUE(pObj);
	// 0.05 s is a single tick, so the chance of a restart per tick is 1 and the test does not
	// depend on luck. The minimum time is 0.25 * 20 = 5 ticks.
	EXPECT_EQ(pObj->m_EmitProbability, 1.0f);
	EXPECT_EQ(pObj->m_MinAnimTime, 5.0f);
	for (int i = 0; i < 5; i++)
		Tick();
	EXPECT_NEAR(pObj->GetAnimTick(m_spServer), 5.0f, 0.01f);
	Tick(2); // at tick 5 the animation tick is not above 5; at tick 6 it restarts
	// Without the restart the animation would stand at 7 here.
	EXPECT_NEAR(pObj->GetAnimTick(m_spServer), 1.0f, 0.01f);
}

// ---------------------------------------------------------------------------------
// Damage objects and the pain box
// ---------------------------------------------------------------------------------
TEST_F(WeaponsExtModel, TheCreatorsRecordTopsUpTheDamageObject)
{
	const CWO_DamageDesc CreatorDamage(5, DAMAGETYPE_FIRE, 3);
	const CWO_ShockwaveDesc CreatorWave(100.0f, 50.0f, 7, DAMAGETYPE_CRUSH);
	// The parameters only point to the two records above, so those must live until the last object
	// is made from them.
	CSpawnParams Params;
	Params.m_iCreator = 12;
	Params.m_pDamage = &CreatorDamage;
	Params.m_pShockwave = &CreatorWave;
	Params.m_pDamageEffect = "CreatorEffect";

	CWObject_Damage* pObj =
		MakeAs<CWObject_Damage>("Damage", {{"DAMAGE", "10,Slash"}, {"SHOCKWAVE", "0,0,0"}}, &Params);
	ASSERT_TRUE(pObj);
	// Damage adds up, 10 + 5, and the type bits are combined. The key names no duration, so the 3
	// is the creator's.
	EXPECT_EQ(pObj->m_Damage.m_Damage, 15);
	EXPECT_EQ(pObj->m_Damage.m_DamageType, DAMAGETYPE_SLASH | DAMAGETYPE_FIRE);
	EXPECT_EQ(pObj->m_Damage.m_Duration, 3);
	// A shockwave of zeros counts as none and is replaced by the creator's.
	EXPECT_EQ(pObj->m_Shockwave.m_Range, 100.0f);
	EXPECT_EQ(pObj->m_Shockwave.m_Damage.m_Damage, 7);
	EXPECT_EQ(pObj->m_DamageEffect, "CreatorEffect");
	EXPECT_EQ(int(pObj->m_iOwner), 12);

	// Its own effect and a usable shockwave stay.
	CWObject_Damage* pOwn = MakeAs<CWObject_Damage>("Damage",
		{{"DAMAGE_EFFECT", "MyEffect"}, {"SHOCKWAVE", "30,10"}, {"RESPONSEID", "4"}, {"STRENGTH", "2"}}, &Params);
	EXPECT_EQ(pOwn->m_DamageEffect, "MyEffect");
	EXPECT_EQ(pOwn->m_Shockwave.m_Range, 30.0f);
	// The object's own shockwave is kept whole: the creator's damage of 7 is not mixed into it.
	EXPECT_EQ(pOwn->m_Shockwave.m_Damage.m_Damage, 0);
	EXPECT_EQ(pOwn->m_ResponseID, 4);
	EXPECT_EQ(pOwn->m_Strength, 2);

	// 0x13E: sounds cleared, destroyed.
	pOwn->m_iSound[0] = 3;
	EXPECT_EQ(Send(pOwn->m_iObject, OBJMSG_DAMAGE_DESTROY), 1);
	EXPECT_TRUE(Destroyed(pOwn->m_iObject));
	EXPECT_EQ(pOwn->m_iSound[0], 0);
}

TEST_F(WeaponsExtModel, PainBoxHurtsAToucherOncePerPeriod)
{
	struct
	{
		// The period in ticks, written straight into the damage duration below. A period of 0
		// means that touching never hurts, not that it hurts on every tick.
		int m_Period;
		int m_nTicks;
		std::vector<int> m_lExpected;
	} lCases[] = {
		{10, 25, {0, 10, 20}},
		{0, 25, {}},
		{300, 650, {0, 300, 600}}, // past 255 ticks: the counter still comes round
	};
	for (const auto& c : lCases)
	{
		// A new box for each case, so no toucher or counter is left over from the one before.
		CWObject_PainBox* pBox = MakeAs<CWObject_PainBox>("PainBox", {{"DAMAGE", "10,Fire"}});
		ASSERT_TRUE(pBox);
		pBox->m_Damage.m_Duration = c.m_Period;
		CWObject_WeaponsTarget* pToucher = Target();
		Tick(); // the creation tick has no refresh
		// Taken after the creation tick, so damage from the first touch counts as tick 0.
		const int Start = m_spServer->GetGameTick();
		for (int t = 0; t < c.m_nTicks; t++)
		{
			// Touches on every tick; the box alone has to hold back the hits between periods.
			Send(pBox->m_iObject, OBJMSG_EXTMODEL_TOUCHED, pToucher->m_iObject);
			Tick();
		}
		std::vector<int> lTicks;
		for (int Tick : pToucher->m_lDamageTicks)
			lTicks.push_back(Tick - Start);
		EXPECT_EQ(lTicks, c.m_lExpected) << c.m_Period;
		for (const CWO_DamageMsg& Msg : pToucher->m_lDamage)
		{
			EXPECT_EQ(Msg.m_Damage, 10);
			EXPECT_EQ(Msg.m_DamageType, DAMAGETYPE_FIRE);
		}
	}
}

// Touchers fill free slots first (a free slot's counter is 0, so the largest-counter
// rule alone would keep evicting the one toucher that is in the table and hurt two
// touchers on every touch); a full table gives the slot with the largest counter.
TEST_F(WeaponsExtModel, PainBoxGivesTheEffectOnlyOnAFirstTouchAndTakesTheOldestSlot)
{
	CWObject_PainBox* pBox = MakeAs<CWObject_PainBox>("PainBox", {{"DAMAGE", "4,Cold,1"}, {"DAMAGE_EFFECT", "Frost"}});
	// One second in the key gives 19 ticks here, not 20, so the wait of 19 ticks at the end is
	// enough for another hit.
	ASSERT_EQ(pBox->m_Damage.m_Duration, 19);
	std::vector<CWObject_WeaponsTarget*> lTouchers;
	for (int i = 0; i < 6; i++)
		lTouchers.push_back(Target());
	Tick();
	for (int i = 0; i < 5; i++)
	{
		// One new toucher per tick gives each slot a different counter, so there is a single
		// oldest slot once all five are taken.
		Send(pBox->m_iObject, OBJMSG_EXTMODEL_TOUCHED, lTouchers[size_t(i)]->m_iObject);
		Tick();
	}
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(pBox->m_lTouchers[i].m_iObject, lTouchers[size_t(i)]->m_iObject);
	// The first toucher has the largest counter: the sixth takes its slot.
	Send(pBox->m_iObject, OBJMSG_EXTMODEL_TOUCHED, lTouchers[5]->m_iObject);
	EXPECT_EQ(pBox->m_lTouchers[0].m_iObject, lTouchers[5]->m_iObject);
	EXPECT_EQ(lTouchers[5]->m_lDamageEffects, (std::vector<std::string>{"Frost"}));
	// The first is new again and hurt at once.
	Send(pBox->m_iObject, OBJMSG_EXTMODEL_TOUCHED, lTouchers[0]->m_iObject);
	// One hit from its first touch and one now. Losing the slot also loses the waiting time,
	// although its period had not passed.
	EXPECT_EQ(lTouchers[0]->m_lDamage.size(), 2u);
	// Slot 0 was just taken over, so the second toucher's slot is now the oldest.
	EXPECT_EQ(pBox->m_lTouchers[1].m_iObject, lTouchers[0]->m_iObject);
	// A repeat touch carries no effect.
	Tick(19);
	Send(pBox->m_iObject, OBJMSG_EXTMODEL_TOUCHED, lTouchers[5]->m_iObject);
	// The sixth toucher still holds slot 0, so this is a repeat: it is hurt again, but the effect
	// name is empty.
	EXPECT_EQ(lTouchers[5]->m_lDamageEffects, (std::vector<std::string>{"Frost", ""}));
}
