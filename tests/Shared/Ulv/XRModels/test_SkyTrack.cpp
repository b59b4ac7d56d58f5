// Sky tracks: reading layers and keys from registry text, the evaluation of a layer at
// any time, binding surfaces, and bad input (missing track, truncated files, layers
// without keys or duration).
#include "WSky.h"

#include "LogCapture.h"
#include "Misc/MRegistry.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <string>

using namespace NTestSupport;

namespace
{
// A two-layer track: a cloud plane of two keys (the second gives only its duration)
// and a fog layer.
const char* const kTrack = "*skytrack\n"
						   "{\n"
						   "\t*skylayer\n"
						   "\t{\n"
						   "\t\t*TYPE Sky\n"
						   "\t\t*key\n"
						   "\t\t{\n"
						   "\t\t\t*DURATION 2\n"
						   "\t\t\t*SURFACE Clouds\n"
						   "\t\t\t*COLOR 0,0,0,255\n"
						   "\t\t\t*COLOR4 1,2,3,4\n"
						   "\t\t\t*POS 1,2,3\n"
						   "\t\t\t*PARAMS 5,6\n"
						   "\t\t}\n"
						   "\t\t*KEY\n"
						   "\t\t{\n"
						   "\t\t\t*DURATION 3\n"
						   "\t\t}\n"
						   "\t}\n"
						   "\t*skylayer\n"
						   "\t{\n"
						   "\t\t*TYPE fogcolor\n"
						   "\t\t*key\n"
						   "\t\t{\n"
						   "\t\t\t*FLAGS 0x10\n"
						   "\t\t\t*PRIORITY 1.5\n"
						   "\t\t\t*DEPTHFOGSCALE 0.25\n"
						   "\t\t}\n"
						   "\t}\n"
						   "}\n";

class CSkyTrackTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env; // the console the warnings go to
	CLogCapture m_Log;
	CTempFolder m_Dir;

	std::string Write(const std::string& _Text, const char* _pName = "track.xrg")
	{
		const std::string Path = m_Dir.File(_pName);
		WriteFile(Path, _Text);
		return Path;
	}
	TPtr<CSkySurface> Read(const std::string& _Text)
	{
		TPtr<CSkySurface> spTrack = new CSkySurface;
		spTrack->ReadFromScript(Write(_Text).c_str());
		return spTrack;
	}
};

// A layer of keys of the given durations and colour-1 red channels.
TPtr<CSkyLayer> Layer(std::initializer_list<std::pair<fp32, int>> _lKeys)
{
	TPtr<CSkyLayer> spLayer = new CSkyLayer;
	for (const auto& k : _lKeys)
	{
		CSkyLayerKey Key;
		Key.m_Duration = k.first;
		Key.m_Color[0] = CPixel32(k.second, 0, 0, 255);
		Key.m_Params[0] = fp32(k.second);
		spLayer->m_lKeys.Add(Key);
		spLayer->m_TotalDuration += k.first;
	}
	return spLayer;
}
} // namespace

TEST_F(CSkyTrackTest, KeysInheritFromTheKeyBefore)
{
	TPtr<CSkySurface> spTrack = Read(kTrack);
	ASSERT_EQ(spTrack->m_lspLayers.Len(), 2);
	const CSkyLayer& Sky = *spTrack->m_lspLayers[0];
	EXPECT_EQ(Sky.m_Type, SKYLAYER_SKY);
	ASSERT_EQ(Sky.m_lKeys.Len(), 2) << "a node named KEY is a key too";
	EXPECT_FLOAT_EQ(Sky.m_TotalDuration, 5.0f);
	for (int k = 0; k < 2; k++)
	{
		SCOPED_TRACE(k);
		const CSkyLayerKey& Key = Sky.m_lKeys[k];
		EXPECT_EQ(std::string(Key.m_SurfaceName.Str()), "Clouds");
		EXPECT_EQ(uint32(Key.m_Color[0]), 0xFF000000u);
		EXPECT_EQ(uint32(Key.m_Color[1]), 0xFFFFFFFFu) << "COLOR4 sets only the fourth colour";
		EXPECT_EQ(uint32(Key.m_Color[3]), 0x04010203u);
		EXPECT_EQ(Key.m_Pos, CVec3Dfp32(1, 2, 3));
		EXPECT_EQ(Key.m_Params[0], 5.0f);
		EXPECT_EQ(Key.m_Params[1], 6.0f);
		EXPECT_EQ(Key.m_Params[2], 0.0f);
		EXPECT_EQ(Key.m_Params[3], 0.0f);
		EXPECT_EQ(Key.m_iSurface, -1);
	}
	EXPECT_EQ(Sky.m_lKeys[0].m_Duration, 2.0f);
	EXPECT_EQ(Sky.m_lKeys[1].m_Duration, 3.0f);

	const CSkyLayerKey& Fog = spTrack->m_lspLayers[1]->m_lKeys[0];
	EXPECT_EQ(spTrack->m_lspLayers[1]->m_Type, SKYLAYER_FOGCOLOR);
	EXPECT_EQ(Fog.m_Flags, 0x10);
	EXPECT_EQ(Fog.m_Priority, 1.5f);
	EXPECT_EQ(Fog.m_DepthFogScale, 0.25f);
	EXPECT_EQ(Fog.m_Duration, 1.0f) << "the default";
	EXPECT_TRUE(m_Log.Has("(CSkySurface::Create) End."));
	EXPECT_TRUE(m_Log.HasPart("(CSkySurface::Create) Source script: "));
}

TEST_F(CSkyTrackTest, LayerTypesAndValueNames)
{
	struct CCase
	{
		const char* m_pType;
		int m_Type;
	};
	const CCase lCases[] = {{"Sky", 1}, {"SKY", 1}, {"1", 1}, {"envbox", 2}, {"box", 6}, {"lightstate", 5},
		{"cloud", -1}, {"", -1}};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pType);
		spCRegistry spLayer = new CRegistry_Dynamic;
		spLayer->AddKey("TYPE", Case.m_pType);
		CSkyLayer Layer;
		Layer.ReadFromScript(spLayer);
		EXPECT_EQ(Layer.m_Type, Case.m_Type);
	}

	// Value names are compared exactly: "color" is not COLOR; other names are ignored.
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->AddKey("color", "0,0,0,0");
	spKey->AddKey("SIZE", "9");
	spKey->AddKey("DURATION", "4");
	spKey->AddKey("DURATION", "7");
	CSkyLayerKey Key;
	Key.ReadFromScript(spKey);
	EXPECT_EQ(uint32(Key.m_Color[0]), 0xFFFFFFFFu);
	EXPECT_EQ(Key.m_Duration, 7.0f) << "the last value of a name";
}

TEST_F(CSkyTrackTest, EvaluationWalksTheKeysAndBlends)
{
	TPtr<CSkyLayer> spLayer = Layer({{2.0f, 0}, {3.0f, 255}});
	struct CCase
	{
		fp32 m_Time;
		int m_Red;      // colour 1's red after the blend
		fp32 m_Param0;  // the interpolated first parameter
	};
	// Time 6 is t = 1: key 0 half-way to key 1; 7 is t = 2, key 1 at its start; 4.5 is
	// key 1 at 5/6 towards key 0; -1 counts back from the end: t = 4, key 1 at 2/3.
	const CCase lCases[] = {{6.0f, 127, 127.5f}, {7.0f, 255, 255.0f}, {4.5f, 42, 255.0f - 255.0f * 5.0f / 6.0f},
		{-1.0f, 85, 85.0f}, {0.0f, 0, 0.0f}, {5.0f, 0, 0.0f}};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Time);
		CSkyLayerKey Out;
		spLayer->Eval(Case.m_Time, Out);
		EXPECT_EQ(Out.m_Color[0].GetR(), Case.m_Red);
		EXPECT_NEAR(Out.m_Params[0], Case.m_Param0, 1e-3f);
		EXPECT_EQ(Out.m_Color[0].GetA(), 255);
	}
	// The blend at one half gives 127 whichever key holds 255; 0.999 weighs by 255.
	TPtr<CSkyLayer> spDown = Layer({{2.0f, 255}, {3.0f, 0}});
	CSkyLayerKey Out;
	spDown->Eval(1.0f, Out);
	EXPECT_EQ(Out.m_Color[0].GetR(), 127);
	spLayer->Eval(1.998f, Out);
	EXPECT_EQ(Out.m_Color[0].GetR(), 254) << "w = 255: 255 x 255 / 256";
	// The fixed members come from the current key.
	spLayer->m_lKeys[1].m_Flags = 3;
	spLayer->Eval(2.5f, Out);
	EXPECT_EQ(Out.m_Flags, 3);
	EXPECT_EQ(Out.m_Duration, 3.0f);
}

TEST_F(CSkyTrackTest, LayersWithoutKeysOrDurationAreDropped)
{
	const std::string Path = Write("*skytrack { *skylayer { *TYPE sky } *skylayer { *TYPE sky *key { *DURATION 0 } }"
								   " *skylayer { *TYPE box *key { *DURATION 1 } } }");
	CSkySurface Track;
	Track.ReadFromScript(Path.c_str());
	ASSERT_EQ(Track.m_lspLayers.Len(), 1);
	EXPECT_EQ(Track.m_lspLayers[0]->m_Type, SKYLAYER_BOX);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CSkySurface::Create) Layer 0 has no keys or no duration, dropped. (" +
				  Path + ")"),
		1);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CSkySurface::Create) Layer 1 has no keys or no duration, dropped. (" +
				  Path + ")"),
		1);
	// A layer put together by hand without keys leaves the key as it is.
	CSkyLayer Empty;
	CSkyLayerKey Out;
	Out.m_Flags = 9;
	Empty.Eval(3.0f, Out);
	EXPECT_EQ(Out.m_Flags, 9);
}

TEST_F(CSkyTrackTest, BadFilesRaiseNamingTheFile)
{
	const std::string NoTrack = Write("*sky { }", "notrack.xrg");
	CSkySurface Track;
	EXPECT_EQ(RaisedAt([&] { Track.ReadFromScript(NoTrack.c_str()); }),
		std::make_pair("Registry did not contain a skytrack. (" + NoTrack + ")", std::string("ReadFromScript")));

	// Every truncation of a valid track either reads or raises an exception that names
	// the file; no layer it keeps fails to evaluate.
	const std::string Text = kTrack;
	for (size_t n = 0; n < Text.size(); n++)
	{
		SCOPED_TRACE(n);
		const std::string Path = Write(Text.substr(0, n), "cut.xrg");
		TPtr<CSkySurface> spTrack = new CSkySurface;
		const std::string Message = MessageOf([&] { spTrack->ReadFromScript(Path.c_str()); });
		if (!Message.empty())
		{
			EXPECT_NE(Message.find(Path), std::string::npos) << Message;
		}
		for (int l = 0; l < spTrack->m_lspLayers.Len(); l++)
		{
			CSkyLayerKey Out;
			spTrack->m_lspLayers[l]->Eval(1.5f, Out);
		}
	}
}

TEST_F(CSkyTrackTest, SurfacesBindByNameIgnoringCase)
{
	TPtr<CSkySurface> spTrack = Read(kTrack);
	TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
	for (const char* pName : {"Stars", "CLOUDS"})
	{
		TPtr<CXW_Surface> spS = new CXW_Surface;
		spS->m_Name = pName;
		lspSurfaces.Add(spS);
	}
	spTrack->InitSurfaces(lspSurfaces);
	const CSkyLayerKey& Key = spTrack->m_lspLayers[0]->m_lKeys[1];
	EXPECT_EQ(Key.m_iSurface, 1);
	EXPECT_EQ(Key.m_spSurface.Get(), lspSurfaces[1].Get());
	// The fog key names no surface and stays unbound.
	EXPECT_EQ(spTrack->m_lspLayers[1]->m_lKeys[0].m_iSurface, -1);
	EXPECT_FALSE(spTrack->m_lspLayers[1]->m_lKeys[0].m_spSurface);
}
