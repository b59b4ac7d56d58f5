// The sound volume: ambient directions and falloffs packed into the replicated words,
// the families' numbers, the reverb fields with their widths and the 41-byte group in
// pack order, the reverb message the world client asks, the fourth ambient sound's own
// storage, and copies unpacking the client data, with every truncation refused.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include "Sound/MSFXDesc.h"

#include <cstring>

using namespace NSysTest;

namespace
{
class SoundVolume : public CSystemWorld
{
public:
	CWObject_SoundVolume* Volume(const CKeyList& _lKeys)
	{
		return As<CWObject_SoundVolume>(Spawn("SoundVolume", _lKeys));
	}
	// Takes core data, so the same helper serves the server's objects and the client's copies.
	static CWObject_SoundVolume::CClientData* CD(CWObject_CoreData* _pObj)
	{
		return CWObject_SoundVolume::GetClientData(_pObj);
	}
	// The answer of the copy to the reverb message with a buffer of _Size bytes.
	static mint AskReverb(CWObject_Client* _pCopy, CWorld_Client* _pClient, int _Size, CSC_ReverbParams& _Out)
	{
		// The buffer is larger than every size the tests claim, so an answer that ignored the
		// claimed size of 40 or 48 would still stay within it.
		uint8 Buffer[64];
		// The fill pattern makes bytes that the handler did not write stand out from real
		// parameters.
		memset(Buffer, 0xEE, sizeof(Buffer));
		CWObject_Message Msg(OBJMSG_SOUNDVOLUME_GETREVERB);
		Msg.m_pData = Buffer;
		Msg.m_DataSize = _Size;
		const mint Answer = _pCopy->m_pRTC->m_pfnOnClientMessage(_pCopy, _pClient, Msg);
		// Copied whatever the answer was, so _Out means something only when 1 is returned.
		memcpy(&_Out, Buffer, sizeof(_Out));
		return Answer;
	}
};
} // namespace

TEST_F(SoundVolume, DirectionsArePackedAtRange101)
{
	// Bytes worked out by hand: trunc((c / 2.02 + 0.5) x 128), x high, z low.
	const struct
	{
		const char* m_pValue;
		uint32 m_Word;
	} lCases[] = {
		{"0,0,1", 0x6440407Fu},
		{"-1,0,0", 0x64004040u},
		{"-1.01,0,0", 0x64004040u},
		{"1.01,0,0", 0x64804040u},
		{"0,1", 0x64407F40u},  // a missing component counts as 0
		{"", 0x64404040u},
	};
	for (const auto& Case : lCases)
	{
		CWObject_SoundVolume* pVol = Volume({{"DIRECTION1", Case.m_pValue}});
		ASSERT_TRUE(pVol);
		EXPECT_EQ(uint32(pVol->m_Data[2]), Case.m_Word) << Case.m_pValue;
	}
	// The packing function fills the low 24 bits only; the falloff in the top byte is added by the
	// volume.
	EXPECT_EQ(WObj_PackDirection24(CVec3Dfp32(0.0f, 0.0f, 1.0f), 1.01f), 0x40407Fu);
}

TEST_F(SoundVolume, FalloffKeysAndFamilyNumbers)
{
	CWObject_SoundVolume* pVol = Volume({{"DIRECTION2", "0,0,1"}, {"FALLOFF2", "250"}, {"FALLOFF", "300"},
		{"MINFALLOFF", "40"}, {"FALLOFF0x3", "0x1FF"}});
	// Falloff 250 is 0xFA in the top byte, above the three direction bytes, so either key must
	// leave the other's bits alone.
	EXPECT_EQ(uint32(pVol->m_Data[4]), 0xFA40407Fu);
	// One word holds both general falloffs: the minimum, 40, in the high 16 bits and the maximum,
	// 300, in the low 16.
	EXPECT_EQ(uint32(pVol->m_Data[0]), 40u * 65536u + 300u);
	EXPECT_EQ(uint32(pVol->m_Data[6]), 0xFF000000u); // FALLOFF0x3: sound 3, the low 8 bits

	// Numbers outside 1 to 4 and a plain SOUND key change nothing.
	CWObject_SoundVolume* pPlain = Volume({});
	// Compared with a volume spawned without keys, so the test holds whatever the defaults are.
	// The fourth sound's word is compared separately because it lies in the client data and not in
	// m_Data.
	CWObject_SoundVolume* pIgnored = Volume({{"SOUND5", "Thunder"}, {"FALLOFF0", "7"}, {"SOUND", "Thunder"},
		{"DIRECTION9", "1,1,1"}});
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(pIgnored->m_Data[i], pPlain->m_Data[i]) << i;
	EXPECT_EQ(CD(pIgnored)->m_Ambient4Packed.Get(), CD(pPlain)->m_Ambient4Packed.Get());

	CWObject_SoundVolume* pSounds = Volume({{"SOUND1", "Wind"}, {"SOUND4", "Rain"}});
	EXPECT_EQ(pSounds->m_Data[1], S()->GetMapData()->GetResourceIndex_Sound("Wind"));
	EXPECT_EQ(pSounds->m_Data[7], S()->GetMapData()->GetResourceIndex_Sound("Rain"));
	// Without this check the comparisons above could pass with both sides at 0, the index of no
	// sound.
	EXPECT_NE(pSounds->m_Data[7], 0);
}

TEST_F(SoundVolume, FourthAmbientSoundHasItsOwnWord)
{
	CWObject_SoundVolume* pVol = Volume({{"DIRECTION4", "0,0,1"}, {"FALLOFF4", "50"}});
	// Falloff 50 is 0x32 in the top byte, and the direction 0,0,1 packs to 0x40407F as for the
	// other sounds.
	EXPECT_EQ(CWObject_SoundVolume::AmbientPacked(pVol, 4), 0x3240407Fu);
	// The physics attribute after the data words keeps its default.
	EXPECT_FLOAT_EQ(pVol->m_MoveParam[0], 0.4f);
	CWObject_Client* pCopy = Copy(pVol->m_iObject);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(CWObject_SoundVolume::AmbientPacked(pCopy, 4), 0x3240407Fu);
	EXPECT_FLOAT_EQ(pCopy->m_MoveParam[0], 0.4f);
}

TEST_F(SoundVolume, ReverbDefaultsAndWidths)
{
	CSC_ReverbParams Default;
	Default.SetDefault();
	CSC_ReverbParams Got;
	CWObject_SoundVolume* pPlain = Volume({});
	// Every field must come back from its packed width exactly as SetDefault gives it, so the
	// floats are compared without a tolerance too.
	CD(pPlain)->GetReverb(Got);
	EXPECT_EQ(Got.m_Room, Default.m_Room);
	EXPECT_EQ(Got.m_RoomHF, Default.m_RoomHF);
	EXPECT_EQ(Got.m_RoomRolloffFactor, Default.m_RoomRolloffFactor);
	EXPECT_EQ(Got.m_DecayTime, Default.m_DecayTime);
	EXPECT_EQ(Got.m_DecayHFRatio, Default.m_DecayHFRatio);
	EXPECT_EQ(Got.m_Reflections, Default.m_Reflections);
	EXPECT_EQ(Got.m_ReflectionsDelay, Default.m_ReflectionsDelay);
	EXPECT_EQ(Got.m_Reverb, Default.m_Reverb);
	EXPECT_EQ(Got.m_ReverbDelay, Default.m_ReverbDelay);
	EXPECT_EQ(Got.m_Diffusion, Default.m_Diffusion);
	EXPECT_EQ(Got.m_Density, Default.m_Density);
	EXPECT_EQ(Got.m_HFReference, Default.m_HFReference);
	EXPECT_EQ(CD(pPlain)->m_ApplyFilter.Get(), 0);
	EXPECT_EQ(uint32(pPlain->m_Data[0]), 128u);
	// An untouched direction is zero in all three bytes. This differs from an empty DIRECTION1
	// key, which is parsed as 0,0,0 and packs to 0x404040.
	EXPECT_EQ(uint32(pPlain->m_Data[2]), 0x64000000u);

	CWObject_SoundVolume* pVol = Volume({{"ROOM", "70000"}, {"APPLY FILTER", "258"}, {"DECAYHFRADIO", "0.25"},
		{"HFREFERENCE", "4000"}});
	// The room is kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464. The filter below has 8
	// bits, and 258 becomes 2.
	EXPECT_EQ(CD(pVol)->m_Room.Get(), 4464);
	EXPECT_EQ(CD(pVol)->m_ApplyFilter.Get(), 2);
	EXPECT_FLOAT_EQ(CD(pVol)->m_DecayHFRatio.Get(), 0.25f);
	EXPECT_FLOAT_EQ(CD(pVol)->m_HFReference.Get(), 4000.0f);
	// Every sound volume carries the SOUND object flag.
	EXPECT_NE(pPlain->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_SOUND, 0);
}

TEST_F(SoundVolume, ReverbGroupGolden)
{
	CWObject_SoundVolume* pVol = Volume({{"APPLY FILTER", "1"}, {"ROOM", "-1000"}, {"ROOMHF", "-100"},
		{"ROOMROLLOFFFACTOR", "0"}, {"DECAYTIME", "2"}, {"DECAYHFRADIO", "0.5"}, {"REFLECTIONS", "-256"},
		{"REFLECTIONSDELAY", "0.25"}, {"REVERB", "200"}, {"REVERBDELAY", "0.5"}, {"DIFFUSION", "100"},
		{"DENSITY", "50"}, {"HFREFERENCE", "5000"}});
	uint8 Buffer[64];
	CAutoVarCursor Cursor(Buffer, Buffer + sizeof(Buffer));
	// Packs just the group chosen by bit 0x1000. In seven-bit pieces the mask is 0 and then 0x20,
	// and the first byte carries 0x80 to say that another follows.
	ASSERT_TRUE(CD(pVol)->AutoVar_Pack(0x1000, Cursor, nullptr));
	const uint8 lGolden[] = {
		0x80, 0x20,             // the mask 0x1000, seven bits a byte
		0x01,                   // apply filter
		0x18, 0xFC,             // room -1000
		0x9C, 0xFF,             // room HF -100
		0x00, 0x00, 0x00, 0x00, // room rolloff 0.0
		0x00, 0x00, 0x00, 0x40, // decay time 2.0
		0x00, 0x00, 0x00, 0x3F, // decay HF ratio 0.5
		0x00, 0xFF,             // reflections -256
		0x00, 0x00, 0x80, 0x3E, // reflections delay 0.25
		0xC8, 0x00,             // reverb 200
		0x00, 0x00, 0x00, 0x3F, // reverb delay 0.5
		0x00, 0x00, 0xC8, 0x42, // diffusion 100
		0x00, 0x00, 0x48, 0x42, // density 50
		0x00, 0x40, 0x9C, 0x45, // HF reference 5000
	};
	// The length is checked first, because memcmp over the expected bytes would not notice extra
	// output after them.
	ASSERT_EQ(size_t(Cursor.m_pPos - Buffer), sizeof(lGolden));
	EXPECT_EQ(memcmp(Buffer, lGolden, sizeof(lGolden)), 0);
	// One byte for the filter, four 16-bit fields and eight floats: 1 + 8 + 32 = 41. Changing a
	// field's width or order changes what the client must unpack.
	EXPECT_EQ(sizeof(lGolden) - 2, 41u);
}

TEST_F(SoundVolume, ReverbMessageOnTheCopy)
{
	// The sizes 40, 44 and 48 below are written out as numbers, so they test the exact match only
	// while the structure has 44 bytes.
	ASSERT_EQ(sizeof(CSC_ReverbParams), 44u);
	CWObject_Client* pOff = Copy(Volume({{"APPLY FILTER", "0"}, {"ROOM", "-500"}})->m_iObject);
	CWObject_Client* pOn = Copy(Volume({{"APPLY FILTER", "1"}, {"ROOM", "-500"}, {"DENSITY", "25"}})->m_iObject);
	ASSERT_TRUE(pOff && pOn);
	CSC_ReverbParams Got;
	// A volume whose filter is off declines even with the right size. With the filter on, a buffer
	// that is too large is refused just like one that is too small.
	EXPECT_EQ(AskReverb(pOff, C(), 44, Got), 0);
	EXPECT_EQ(AskReverb(pOn, C(), 40, Got), 0);
	EXPECT_EQ(AskReverb(pOn, C(), 48, Got), 0);
	ASSERT_EQ(AskReverb(pOn, C(), 44, Got), 1);
	CSC_ReverbParams Want;
	Want.SetDefault();
	Want.m_Room = -500;
	Want.m_Density = 25.0f;
	EXPECT_EQ(Got.m_Room, Want.m_Room);
	EXPECT_EQ(Got.m_Density, Want.m_Density);
	EXPECT_EQ(Got.m_HFReference, Want.m_HFReference);
	EXPECT_EQ(Got.m_DecayTime, Want.m_DecayTime);
	// Another message is not the volume's.
	CWObject_Message Other(667);
	EXPECT_EQ(pOn->m_pRTC->m_pfnOnClientMessage(pOn, C(), Other), 0);
}

TEST_F(SoundVolume, BSPModelVolume)
{
	CWObject_SoundVolume* pVol = Volume({{"BSPMODELINDEX", "1"}});
	ASSERT_TRUE(pVol);
	// The volume's shape is the model itself: a single primitive of the physics model type.
	EXPECT_EQ(pVol->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pVol->m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_PHYSMODEL);
	EXPECT_NE(pVol->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_SOUND, 0);
	EXPECT_NE(pVol->m_iModel[0], 0);
}

TEST_F(SoundVolume, EveryTruncationOfTheClientDataThrowsAndChangesNothing)
{
	CWObject_SoundVolume* pVol = Volume({{"APPLY FILTER", "1"}, {"ROOM", "-1000"}, {"DIRECTION4", "1,0,0"}});
	CWObject_CoreData Sent;
	uint8 Record[CWO_CLIENTUPDATE_MAXSIZE];
	const uint32 Entry[2] = {0, 0};
	// Record receives the update as the server would send it, and n is its full length. It must be
	// longer than the reverb group and the fourth sound's word together, or the cuts below would
	// not reach into both.
	const int n = pVol->OnCreateClientUpdate(0, Entry, &Sent, Record, CWO_CLIENTUPDATE_MAXSIZE, 0);
	ASSERT_GT(n, 2 + 41 + 4);
	C();
	for (int Len = 0; Len < n; Len++)
	{
		// A new copy for each length, so that nothing left by one failed update can hide or cause
		// a change in the next.
		TPtr<CWObject_Client> spCopy = new CWObject_Client;
		spCopy->m_iObject = pVol->m_iObject;
		spCopy->m_pRTC = &CWObject_SoundVolume::m_RuntimeClass;
		const CWObject_CoreData Before(*spCopy);
		EXPECT_THROW(CWObject_SoundVolume::OnClientUpdate(spCopy, C(), Record, Len), CCException) << Len;
		EXPECT_EQ(spCopy->m_iClass, Before.m_iClass) << Len;
		EXPECT_EQ(spCopy->m_Data[2], Before.m_Data[2]) << Len;
		// The client object may or may not exist after the throw. If it does, its room must still
		// be the default -10000 and not the -1000 that was sent, even when the cut falls after the
		// room's bytes.
		CWObject_SoundVolume::CClientData* pCD = dynamic_cast<CWObject_SoundVolume::CClientData*>(spCopy->m_lspClientObj[0].Get());
		if (pCD)
		{
			EXPECT_EQ(pCD->m_Room.Get(), -10000) << Len;
			EXPECT_EQ(pCD->m_ApplyFilter.Get(), 0) << Len;
		}
	}
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	spCopy->m_iObject = pVol->m_iObject;
	spCopy->m_pRTC = &CWObject_SoundVolume::m_RuntimeClass;
	// The complete record is accepted and the returned count equals its length, so no byte is left
	// over.
	EXPECT_EQ(CWObject_SoundVolume::OnClientUpdate(spCopy, C(), Record, n), n);
	EXPECT_EQ(CD(spCopy)->m_Room.Get(), -1000);
	// Direction 1,0,0 gives 0x7F, 0x40, 0x40 below the default falloff 0x64.
	EXPECT_EQ(uint32(CD(spCopy)->m_Ambient4Packed.Get()), 0x647F4040u);
}
