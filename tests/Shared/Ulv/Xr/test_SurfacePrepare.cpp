// Surface preparation: the flags, requirement bits and group lengths Init derives, the
// binding of operators and texture IDs, texture parameters pushed to every texture,
// the transparency test, the reference size of texture mappings, and the two
// generated versions (multi-texture and optimized) with their refusals.
#include "XRSurf.h"

#include "ConsoleScope.h"
#include "LogCapture.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "XRSurfaceContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;
using ::testing::EndsWith;

// An operator of the test: its surface hook asks for normals; it uses two textures,
// the one named "BIG" and a placeholder.
class CXR_VBOperator_PrepTest : public CXR_VBOperator
{
	// Pairs with the MRTC_IMPLEMENT_DYNAMIC below the class; the two macros together put the class
	// into the runtime type registry through which operators are found by name.
	MRTC_DECLARE;

public:
	CStr GetDesc() override { return CStr("Preparation test."); }
	int GetNumParams() override { return 0; }
	const CXR_VBOperatorParamDesc* GetParamDesc() override { return nullptr; }
	bool OnOperate(CXR_VBOperatorContext&, const CXW_LayerOperation&, CXR_VertexBuffer*, CXR_VertexBuffer*) override
	{
		return true;
	}
	// The bit is or-ed in, so flags already derived from the layers survive the hook. This is
	// where the NEEDNORMALS expected for layers naming "PrepTest" comes from.
	void OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&) override { _pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS; }
	int GetNumTextures(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation&) override { return 2; }
	// The texture context is fetched from the registry on each call, so the ID belongs to
	// whichever context the running test has registered. Index 0 gives a real texture and any
	// other index the placeholder, which lets a test tell the two kinds apart.
	int GetTexture(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation&, int _i) override
	{
		TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
		return _i == 0 ? spTC->GetTextureID("BIG") : int(XW_SURFTEX_LIGHTMAP);
	}
};
// Nothing in the class states the name "PrepTest"; the tests reach it through the part of the
// class name after "CXR_VBOperator_". Renaming the class would turn it into an unknown operator
// for them.
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_PrepTest, CXR_VBOperator);

namespace
{
// A texture context that notes every texture that receives a parameter.
class CRecordingTC : public CTextureContext
{
public:
	std::vector<int> m_lSet;
	// The scalar overload notes the plain ID and the pointer overload the negated one, so a single
	// list shows which overload was called, for which texture and in what order.
	void SetTextureParam(int _TextureID, int, int) override { m_lSet.push_back(_TextureID); }
	void SetTextureParamfv(int _TextureID, int, const fp32*) override { m_lSet.push_back(-_TextureID); }
};

// The test tables fill this by position: texture name, layer flags, raster mode, colour, operator
// names. Reordering the fields would change the meaning of those rows, in places without a compile
// error because several are integers.
struct CLayerDesc
{
	const char* m_pTexture;
	uint32 m_Flags;
	int m_RasterMode;
	uint32 m_Color;
	std::vector<const char*> m_lOperators;
};

// Fields the description doesn't cover, such as the alpha and depth functions, keep the defaults
// of the layer's constructor; tests that need other values set them afterwards through LayerOf.
CXW_SurfaceLayer MakeLayer(const CLayerDesc& _Desc)
{
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName(_Desc.m_pTexture);
	Layer.m_Flags = _Desc.m_Flags;
	Layer.m_RasterMode = uint8(_Desc.m_RasterMode);
	Layer.m_Color = CPixel32(_Desc.m_Color);
	// The array gets its length first because the loop assigns by index and doesn't append.
	Layer.m_lOper.SetLen(int(_Desc.m_lOperators.size()));
	for (size_t i = 0; i < _Desc.m_lOperators.size(); i++)
		Layer.m_lOper[int(i)].SetOperatorName(_Desc.m_lOperators[i]);
	// The operation count is a field of its own beside the array length, and both have to agree
	// for the operations to be seen.
	Layer.m_nOper = int(_Desc.m_lOperators.size());
	return Layer;
}

// A surface of one sequence with one key frame holding the layers.
spCXW_Surface MakeSurface(const std::vector<CLayerDesc>& _lLayers, const char* _pName = "SURF")
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = _pName;
	// The sequence and its key frame must exist before GetBaseFrame can supply the layer list. An
	// empty description list still leaves a valid frame, which the fog-mask and polygon-offset
	// tests rely on.
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	for (const CLayerDesc& Desc : _lLayers)
		spSurf->GetBaseFrame()->m_lTextures.Add(MakeLayer(Desc));
	return spSurf;
}

// Returns a reference into the surface's own list, so assigning through it edits the surface. The
// index is the layer's position in the list given to MakeSurface.
CXW_SurfaceLayer& LayerOf(CXW_Surface* _pSurf, int _i)
{
	return _pSurf->GetBaseFrame()->m_lTextures[_i];
}

// Textures of the tests: "SPECIAL_DEFAULT", "WALL" (4 x 4, alpha 0 at (1, 2) only),
// "BIG" (8 x 16) and "CUBE" (a cube-map chain).
class CTextures
{
public:
	// Tests construct this after their texture context, so reverse destruction order releases the
	// textures while that context still exists.
	spCTextureContainer_Plain m_spTC = new CTextureContainer_Plain;
	CTextures()
	{
		// Makes an opaque image of one grey. Apart from "WALL" the textures differ just in size
		// and properties, which is what the tests look at.
		auto Flat = [](int _w, int _h) {
			return NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff808080); });
		};
		m_spTC->AddTexture(Flat(4, 4), CTC_TextureProperties(), 1, "SPECIAL_DEFAULT");
		// The odd pixel has the same colour as the rest and differs in alpha alone. At 4 x 4 it
		// lies at u = 1/4 and v = 2/4, the coordinates the transparency test probes.
		m_spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32,
							   [](int x, int y) { return CPixel32((x == 1 && y == 2) ? 0x00808080 : 0xff808080); }),
			CTC_TextureProperties(), 1, "WALL");
		m_spTC->AddTexture(Flat(8, 16), CTC_TextureProperties(), 1, "BIG");
		CTC_TextureProperties Cube;
		// The flag alone makes this a cube map for the code under test; the image is an ordinary 2
		// x 2 one.
		Cube.m_Flags = CTC_TEXTUREFLAGS_CUBEMAPCHAIN;
		m_spTC->AddTexture(Flat(2, 2), Cube, 1, "CUBE");
	}
	// Goes from the container's local index to the ID and not through the texture context's lookup
	// by name, so expected IDs are found by another route than the one InitTextures is tested on.
	int ID(const char* _pName) { return m_spTC->GetTextureID(m_spTC->GetLocal(_pName)); }
};

// Google Test builds a new fixture for each test, so console output and surface-context state
// start afresh. Members are destroyed in reverse, so the console scope outlives the surface
// context.
class SurfacePrepare : public ::testing::Test
{
protected:
	CConsoleScope m_Con;
	CSurfaceContextScope m_SC;
};
} // namespace

TEST_F(SurfacePrepare, InitDerivesSurfaceFlagsFromTheLayers)
{
	struct CCase
	{
		CLayerDesc m_Layer;
		// The complete expected value of m_Flags, compared with equality, so a surplus bit fails
		// as well. A lit layer with SPECULAR must therefore yield NEEDSPECULAR without
		// NEEDDIFFUSE, and one without it the reverse.
		uint32 m_Flags;
	} lCases[] = {
		{{"WALL", XW_LAYERFLAGS_LIGHTING | XW_LAYERFLAGS_SPECULAR, 0, 0xffffffff, {}}, XW_SURFFLAGS_LIGHTING | XW_SURFFLAGS_NEEDSPECULAR},
		{{"WALL", XW_LAYERFLAGS_LIGHTING, 0, 0xffffffff, {}}, XW_SURFFLAGS_LIGHTING | XW_SURFFLAGS_NEEDDIFFUSE},
		{{"WALL", XW_LAYERFLAGS_BUMP, 0, 0xffffffff, {}}, XW_SURFFLAGS_HASBUMP},
		{{"$REFLECTIONMAP", 0, 0, 0xffffffff, {}}, XW_SURFFLAGS_NEEDREFLECTIONMAP},
		{{"$REFRACTIONMAP", 0, 0, 0xffffffff, {}}, XW_SURFFLAGS_NEEDREFRACTIONMAP},
		{{"WALL", 0, 0, 0xffffffff, {"PrepTest"}}, XW_SURFFLAGS_NEEDNORMALS},
		{{"WALL", 0, 0, 0xffffffff, {}}, 0},
	};
	for (const CCase& Case : lCases)
	{
		spCXW_Surface spSurf = MakeSurface({Case.m_Layer});
		spSurf->Init();
		EXPECT_EQ(spSurf->m_Flags, Case.m_Flags) << Case.m_Layer.m_pTexture << " " << Case.m_Layer.m_Flags;
		// No row groups layers or names an unknown operator, so no requirement bit may appear.
		EXPECT_EQ(spSurf->m_Requirements, 0);
	}
	// A bump layer is drawn by the lighting, never as a layer.
	spCXW_Surface spBump = MakeSurface({{"WALL", XW_LAYERFLAGS_BUMP, 0, 0xffffffff, {}}});
	spBump->Init();
	EXPECT_TRUE(LayerOf(spBump, 0).m_Flags & XW_LAYERFLAGS_INVISIBLE);
	// A polygon offset sets bit 15.
	spCXW_Surface spOffset = MakeSurface({});
	// The frame has no layers and its offset scale is left alone, which shows that nonzero units
	// suffice to raise the flag.
	spOffset->GetBaseFrame()->m_PolygonOffsetUnits = 2.0f;
	spOffset->Init();
	EXPECT_EQ(spOffset->m_Flags, uint32(XW_SURFFLAGS_POLYGONOFFSET));
}

TEST_F(SurfacePrepare, InitComputesGroupLengths)
{
	// A layer's group length counts the consecutive GROUP layers from itself onwards. For {G, G,
	// 0} the first layer sees two, the second one, and the third, lacking the flag, zero. A GROUP
	// layer at the end of the list still counts as 1, as the second row shows.
	const uint32 G = XW_LAYERFLAGS_GROUP;
	struct CCase
	{
		std::vector<uint32> m_lFlags;
		std::vector<int> m_lLengths;
		// The longest run decides the bits, and they accumulate: a run of 1 needs DUALTEX, a run
		// of 2 adds TRIPPLETEX, and a run of 4 sets the four low bits. Two separate runs of 1 need
		// no more than a single one does.
		int m_Requirements;
	} lCases[] = {
		{{G, G, 0}, {2, 1, 0}, XW_SURFREQ_DUALTEX | XW_SURFREQ_TRIPPLETEX},
		{{0, G, 0, G}, {0, 1, 0, 1}, XW_SURFREQ_DUALTEX},
		{{G, G, G, G, 0}, {4, 3, 2, 1, 0}, 0xf},
		{{0, 0}, {0, 0}, 0},
	};
	for (const CCase& Case : lCases)
	{
		std::vector<CLayerDesc> lLayers;
		for (uint32 Flags : Case.m_lFlags)
			lLayers.push_back({"WALL", Flags, 0, 0xffffffff, {}});
		spCXW_Surface spSurf = MakeSurface(lLayers);
		spSurf->Init();
		std::vector<int> lLengths;
		for (size_t i = 0; i < Case.m_lFlags.size(); i++)
			lLengths.push_back(LayerOf(spSurf, int(i)).m_GroupLength);
		EXPECT_EQ(lLengths, Case.m_lLengths);
		EXPECT_EQ(spSurf->m_Requirements, Case.m_Requirements);
	}
}

TEST_F(SurfacePrepare, InitBindsOperatorsAndMarksUnknownOnes)
{
	// The spellings "preptest" and "PREPTEST" differ in case from the registered name on purpose:
	// binding has to ignore case.
	spCXW_Surface spSurf = MakeSurface({{"WALL", 0, 0, 0xffffffff, {"preptest", "PrepUnknown"}}});
	spSurf->m_spNextSurf = MakeSurface({{"WALL", 0, 0, 0xffffffff, {"PREPTEST"}}}, "NEXT");
	spSurf->Init();
	const int ID = m_SC->VBOperator_GetOperatorID("PrepTest");
	EXPECT_GT(ID, 0);
	EXPECT_EQ(LayerOf(spSurf, 0).m_lOper[0].m_iOperatorID, ID);
	// ID 0 means not found, which is why the known operator's ID is first checked to be above
	// zero.
	EXPECT_EQ(LayerOf(spSurf, 0).m_lOper[1].m_iOperatorID, 0);
	EXPECT_EQ(spSurf->m_Requirements, XW_SURFREQ_UNKNOWNOPERATOR);
	// The literal is split after the escape because a hex escape takes in every hex digit that
	// follows; written as one string, "cf80" would become part of the character code.
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80        WARNING: Invalid VB layer operator PrepUnknown"));
	// The chain is prepared too.
	EXPECT_EQ(LayerOf(spSurf->m_spNextSurf, 0).m_lOper[0].m_iOperatorID, ID);
	EXPECT_EQ(spSurf->m_spNextSurf->m_Flags, uint32(XW_SURFFLAGS_NEEDNORMALS));
	// The version naming an unknown operator is chosen only by callers offering bit 10.
	EXPECT_EQ(spSurf->GetSurface(0, 0xffff & ~XW_SURFREQ_UNKNOWNOPERATOR), spSurf->m_spNextSurf.Get());
	// Once the bit is offered, the head of the chain qualifies and is returned ahead of the next
	// version.
	EXPECT_EQ(spSurf->GetSurface(0, 0xffff), spSurf.Get());
}

TEST_F(SurfacePrepare, InitTakesOldUserKeysAndNeedsTheSurfaceContext)
{
	spCXW_Surface spSurf = MakeSurface({});
	// The keys are spelled in different cases and hold text; Init has to match them without regard
	// to case and convert one to an integer and the other to a float.
	spSurf->m_spKeys = new CKeyContainer;
	spSurf->m_spKeys->AddKey("occlusionmask", "5");
	spSurf->m_spKeys->AddKey("DrawOrder", "2.5");
	spSurf->Init();
	EXPECT_EQ(spSurf->m_OcclusionMask, 5);
	EXPECT_FLOAT_EQ(spSurf->m_DrawOrder, 2.5f);

	// Takes the context out of the registry until the end of the scope. It stands after the first
	// Init because that call needs the context.
	CPutAside NoContext("SYSTEM.SURFACECONTEXT");
	std::string Message;
	// FunctionOf returns the function name carried by the exception and fills in the message.
	// Matching just the ending leaves the class prefix open.
	EXPECT_THAT(FunctionOf([&] { spSurf->Init(); }, &Message), EndsWith("::Init"));
	EXPECT_EQ(Message, "No surface-context available.");
}

TEST_F(SurfacePrepare, InitTexturesBindsNamesToIDs)
{
	// Has to come before the textures: they need a registered context when made, and it must
	// outlive them.
	NTextureTest::CContextScope TC;
	CTextures Textures;
	spCXW_Surface spSurf = MakeSurface({{"WALL", 0, 0, 0xffffffff, {}}, {"$TEXTUREMAP2", 0, 0, 0xffffffff, {}},
		{"NOPE", 0, 0, 0xffffffff, {}}, {"$NOSUCHMAP", 0, 0, 0xffffffff, {}}});
	spSurf->GetBaseFrame()->m_FogMask = "BIG";
	spSurf->m_spNextSurf = MakeSurface({{"BIG", 0, 0, 0xffffffff, {}}});
	// The result counts names that could not be bound, here "NOPE" and "$NOSUCHMAP". With false
	// such names don't raise; they fall back to the default texture.
	EXPECT_EQ(spSurf->InitTextures(false), 2);
	EXPECT_EQ(LayerOf(spSurf, 0).m_TextureID, Textures.ID("WALL"));
	// A known "$" name gets a fixed placeholder ID without any texture in the container, whereas
	// an unknown "$" name is treated like any other missing texture.
	EXPECT_EQ(LayerOf(spSurf, 1).m_TextureID, 0x1000012);
	EXPECT_EQ(LayerOf(spSurf, 2).m_TextureID, Textures.ID("SPECIAL_DEFAULT"));
	EXPECT_EQ(LayerOf(spSurf, 3).m_TextureID, Textures.ID("SPECIAL_DEFAULT"));
	EXPECT_EQ(spSurf->GetBaseFrame()->m_FogMaskTextureID, Textures.ID("BIG"));
	// No separate call was made for the next surface, so this shows that InitTextures walks the
	// chain.
	EXPECT_EQ(LayerOf(spSurf->m_spNextSurf, 0).m_TextureID, Textures.ID("BIG"));

	std::string Message;
	// With true the first missing name raises. Layers are taken in order, so the message names
	// "NOPE" and "$NOSUCHMAP" is never reached.
	EXPECT_THAT(FunctionOf([&] { spSurf->InitTextures(true); }, &Message), EndsWith("::InitTextures"));
	EXPECT_EQ(Message, "Undefined texture: NOPE");
	spCXW_Surface spFog = MakeSurface({});
	spFog->GetBaseFrame()->m_FogMask = "NOFOG";
	EXPECT_EQ(MessageOf([&] { spFog->InitTextures(true); }), "Undefined fog-texture: NOFOG");
	// A missing fog mask adds to the same count as a missing layer texture and gets the same
	// fallback.
	EXPECT_EQ(spFog->InitTextures(false), 1);
	EXPECT_EQ(spFog->GetBaseFrame()->m_FogMaskTextureID, Textures.ID("SPECIAL_DEFAULT"));
}

TEST_F(SurfacePrepare, ContextsMissingForTextures)
{
	CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
	spCXW_Surface spSurf = MakeSurface({{"WALL", 0, 0, 0xffffffff, {}}});
	std::string Message;
	EXPECT_THAT(FunctionOf([&] { spSurf->InitTextures(false); }, &Message), EndsWith("::InitTextures"));
	EXPECT_EQ(Message, "No texture-context available.");
	// The surface was never given texture IDs, so the context has to be checked before any layer
	// is used.
	EXPECT_EQ(MessageOf([&] { spSurf->SetTextureFlags(1, 1); }), "No texture-context available.");
	EXPECT_THAT(FunctionOf([&] { spSurf->GetTextureMappingReferenceDimensions(); }), EndsWith("::GetTextureMappingReferenceDimensions"));
}

TEST_F(SurfacePrepare, SetTextureFlagsReachesEveryRealTexture)
{
	// The usual context is put aside so that the recording one can be registered under the same
	// name; code that looks the name up then reaches the recorder.
	CPutAside Aside("SYSTEM.TEXTURECONTEXT");
	TPtr<CRecordingTC> spTC = new CRecordingTC;
	spTC->Create(64, 0);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	{
		// The inner block ends the lives of the textures and surfaces while the recording context
		// is still registered and held.
		CTextures Textures;
		// WALL directly; the operator's layer gives BIG (its own WALL and the placeholder
		// receive nothing); "$TEXTUREMAP2" nothing; then the fog mask.
		spCXW_Surface spSurf = MakeSurface({{"WALL", 0, 0, 0xffffffff, {}}, {"WALL", 0, 0, 0xffffffff, {"PrepTest"}},
			{"$TEXTUREMAP2", 0, 0, 0xffffffff, {}}});
		spSurf->GetBaseFrame()->m_FogMask = "CUBE";
		spSurf->m_spNextSurf = MakeSurface({{"SPECIAL_DEFAULT", 0, 0, 0xffffffff, {}}});
		// Init gives the operation its operator ID and InitTextures gives the layers theirs;
		// SetTextureFlags needs both to tell which textures a layer really draws with.
		spSurf->Init();
		spSurf->InitTextures(true);
		spSurf->SetTextureFlags(3, 1);
		// The order is fixed: layers first, then the fog mask, then the next surface in the chain.
		// Comparing whole vectors also catches a texture that is set twice or one too many.
		const std::vector<int> lExpected = {Textures.ID("WALL"), Textures.ID("BIG"), Textures.ID("CUBE"), Textures.ID("SPECIAL_DEFAULT")};
		EXPECT_EQ(spTC->m_lSet, lExpected);
		// Emptied so that the second comparison sees the calls of the pointer overload alone.
		spTC->m_lSet.clear();
		const fp32 lValues[4] = {};
		spSurf->SetTextureFlags(3, lValues);
		std::vector<int> lNegated;
		for (int ID : lExpected)
			lNegated.push_back(-ID);
		EXPECT_EQ(spTC->m_lSet, lNegated);

		// Operations need the surface context.
		CPutAside NoContext("SYSTEM.SURFACECONTEXT");
		std::string Message;
		// The texture context is still present here, so the failure comes from the missing surface
		// context alone.
		EXPECT_THAT(FunctionOf([&] { spSurf->SetTextureFlags(3, 1); }, &Message), EndsWith("::SetTextureFlags"));
		EXPECT_EQ(Message, "No surface-context available.");
	}
}

TEST_F(SurfacePrepare, IsTransparentAtWrapsOnPowerOfTwoSizes)
{
	NTextureTest::CContextScope TC;
	CTextures Textures;
	// The temporary surface dies at the end of this statement, so the frame is duplicated to
	// outlive it. The copy is also what the later steps edit.
	TPtr<CXW_SurfaceKeyFrame> spKey = MakeSurface({{"WALL", 0, 0, 0xffffffff, {}}})->GetBaseFrame()->Duplicate();
	// Coordinates are scaled by the size, rounded to the nearest texel and wrapped. At 4 x 4,
	// (0.25, 0.5) gives texel (1, 2); u = 1.25 gives 5, which wraps to 1; v = -0.5 gives -2, which
	// wraps to 2. The pair (0.26, 0.49) gives 1.04 and 1.96 and counts as transparent only because
	// 1.96 rounds up to 2; truncation would pick row 1.
	struct CCase
	{
		fp32 m_u, m_v;
		bool m_bTransparent;
	} lCases[] = {{0.25f, 0.5f, true}, {1.25f, 0.5f, true}, {0.25f, -0.5f, true}, {0.26f, 0.49f, true}, {0.5f, 0.5f, false}, {0.25f, 0.25f, false}};
	for (const CCase& Case : lCases)
		EXPECT_EQ(spKey->IsTransparentAt(TC.m_pTC, Case.m_u, Case.m_v), Case.m_bTransparent) << Case.m_u << ", " << Case.m_v;
	// No layers, a placeholder and an unknown texture are never transparent.
	for (const char* pName : {"$LIGHTMAP", "NOPE"})
	{
		// The coordinates stay those that hit the transparent texel of "WALL", so the changed name
		// is the sole reason for the new answer.
		spKey->m_lTextures[0].SetTextureName(pName);
		EXPECT_FALSE(spKey->IsTransparentAt(TC.m_pTC, 0.25f, 0.5f)) << pName;
	}
	spKey->m_lTextures.Destroy();
	EXPECT_FALSE(spKey->IsTransparentAt(TC.m_pTC, 0.25f, 0.5f));
}

TEST_F(SurfacePrepare, TextureMappingReferenceDimensions)
{
	NTextureTest::CContextScope TC;
	CTextures Textures;
	// InitTextures has to run first because the dimensions are looked up through the layers'
	// texture IDs. Passing false lets undefined names fall back instead of raising.
	auto Dimensions = [](std::vector<CLayerDesc> _lLayers) {
		spCXW_Surface spSurf = MakeSurface(_lLayers);
		spSurf->InitTextures(false);
		return spSurf->GetTextureMappingReferenceDimensions();
	};
	const uint32 R = XW_LAYERFLAGS_MAPPINGREFERENCE;
	// The flagged layer wins although "WALL" comes before it. Width and height are those of the
	// texture, while the third component is 256 whenever a texture is found.
	EXPECT_EQ(Dimensions({{"WALL", 0, 0, 0xffffffff, {}}, {"BIG", R, 0, 0xffffffff, {}}}), CVec3Dfp32(8, 16, 256));
	// Without a reference layer: the first real texture that is no cube map.
	EXPECT_EQ(Dimensions({{"$LIGHTMAP", 0, 0, 0xffffffff, {}}, {"CUBE", 0, 0, 0xffffffff, {}}, {"BIG", 0, 0, 0xffffffff, {}}}),
		CVec3Dfp32(8, 16, 256));
	// With no usable texture the result is the zero vector, so its third component is 0 and not
	// 256.
	EXPECT_EQ(Dimensions({{"$LIGHTMAP", 0, 0, 0xffffffff, {}}}), CVec3Dfp32(0, 0, 0));
	// A placeholder as reference is reported and the search goes on.
	EXPECT_EQ(Dimensions({{"$LIGHTMAP", R, 0, 0xffffffff, {}}, {"WALL", 0, 0, 0xffffffff, {}}}), CVec3Dfp32(4, 4, 256));
	// The warning ends with the surface's name, here the default one from MakeSurface.
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (CXW_Surface::GetTextureMappingReferenceDimensions) Layer with SPECIALBASE "
						  "texture with MAPPINGREFERENCE property. (Surface: SURF)"));
}

TEST_F(SurfacePrepare, MultiTextureVersionOfAValidPair)
{
	spCXW_Surface spSurf = MakeSurface({{"WALL", XW_LAYERFLAGS_LIGHTING, CRC_RASTERMODE_NONE, 0xffffffff, {}},
		{"BIG", 0, CRC_RASTERMODE_MULTIPLY2, 0xffffffff, {"PrepTest"}}});
	// Values unlike the defaults are put on the first layer so that their move to the second layer
	// of the generated version can be followed.
	LayerOf(spSurf, 0).m_AlphaRef = 77;
	LayerOf(spSurf, 0).m_ZFunc = CRC_COMPARE_LESS;
	spSurf->Init();
	TPtr<CXW_Surface> spMulti = spSurf->CreateMultiTextureVersion();
	ASSERT_TRUE(spMulti);
	EXPECT_EQ(spMulti->m_Flags & XW_SURFFLAGS_GENERATED, uint32(XW_SURFFLAGS_GENERATED));
	// The source names just the known "PrepTest", so the unknown-operator bit arrives with the
	// operation that the generated version adds.
	EXPECT_EQ(spMulti->m_Requirements, XW_SURFREQ_GENMULTITEX0 | XW_SURFREQ_GENMULTITEX1 | XW_SURFREQ_DUALTEX |
		XW_SURFREQ_UNKNOWNOPERATOR);
	const CXW_SurfaceLayer& L0 = LayerOf(spMulti, 0);
	const CXW_SurfaceLayer& L1 = LayerOf(spMulti, 1);
	// The group flag joins the first layer to the one after it, hence the group length of 1 below.
	EXPECT_EQ(L0.m_Flags, uint32(XW_LAYERFLAGS_LIGHTING | XW_LAYERFLAGS_GROUP));
	// The first layer passes its pixels unconditionally; the alpha and depth tests it had are
	// carried by the second layer, where 77 and LESS turn up again.
	EXPECT_EQ(L0.m_AlphaFunc, CRC_COMPARE_ALWAYS);
	EXPECT_EQ(L0.m_ZFunc, CRC_COMPARE_ALWAYS);
	EXPECT_EQ(L0.m_GroupLength, 1);
	// LIGHTING was set on the first source layer alone, so its presence here shows that the second
	// layer inherits it.
	EXPECT_EQ(L1.m_Flags, uint32(XW_LAYERFLAGS_MULTITEXSECOND | XW_LAYERFLAGS_LIGHTING));
	// The pair is blended with the background the way the first layer was. The second layer's own
	// MULTIPLY2 isn't lost: it becomes the parameter of the added operation.
	EXPECT_EQ(L1.m_RasterMode, CRC_RASTERMODE_NONE);
	EXPECT_EQ(L1.m_AlphaFunc, CRC_COMPARE_GREATEREQUAL);
	EXPECT_EQ(L1.m_AlphaRef, 77);
	EXPECT_EQ(L1.m_ZFunc, CRC_COMPARE_LESS);
	// "PrepTest" stays at index 0 and the generated operation is appended at index 1.
	ASSERT_EQ(L1.m_nOper, 2);
	EXPECT_STREQ(L1.m_lOper[1].m_OperatorName, "NV10_MultiTxt");
	ASSERT_EQ(L1.m_lOper[1].m_lParams.Len(), 1);
	// Operation parameters are floats, so the raster mode is stored converted and compared in that
	// form.
	EXPECT_EQ(L1.m_lOper[1].m_lParams[0], fp32(CRC_RASTERMODE_MULTIPLY2));
	// The source is unchanged.
	EXPECT_EQ(LayerOf(spSurf, 1).m_nOper, 1);
	EXPECT_EQ(LayerOf(spSurf, 1).m_RasterMode, CRC_RASTERMODE_MULTIPLY2);
}

TEST_F(SurfacePrepare, MultiTextureVersionRefusals)
{
	const uint32 AC = XW_LAYERFLAGS_ALPHACOMPARE;
	struct CCase
	{
		const char* m_pWhy;
		std::vector<CLayerDesc> m_lLayers;
		// Set on the surface directly because Init isn't run here. A surface that already requires
		// DUALTEX is refused, while one marked GAMECUBE still gets its version.
		int m_Requirements;
		bool m_bMade;
	} lCases[] = {
		{"valid", {{"A", 0, 0, 0xffffffff, {}}, {"B", 0, CRC_RASTERMODE_ALPHABLEND, 0xffffffff, {}}}, 0, true},
		{"dualtex", {{"A", 0, 0, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}}, XW_SURFREQ_DUALTEX, false},
		{"gamecube is allowed", {{"A", 0, 0, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}}, XW_SURFREQ_GAMECUBE, true},
		{"one layer", {{"A", 0, 0, 0xffffffff, {}}}, 0, false},
		{"bump", {{"A", 0, 0, 0xffffffff, {}}, {"B", XW_LAYERFLAGS_BUMP, 0, 0xffffffff, {}}}, 0, false},
		{"invisible", {{"A", XW_LAYERFLAGS_INVISIBLE, 0, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}}, 0, false},
		{"first not replace", {{"A", 0, CRC_RASTERMODE_ADD, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}}, 0, false},
		{"second alphacompare", {{"A", 0, 0, 0xffffffff, {}}, {"B", AC, 0, 0xffffffff, {}}}, 0, false},
		{"first alphacompare", {{"A", AC, 0, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}}, 0, false},
		{"second add", {{"A", 0, 0, 0xffffffff, {}}, {"B", 0, CRC_RASTERMODE_ADD, 0xffffffff, {}}}, 0, false},
		{"lit muladd", {{"A", 0, 0, 0xffffffff, {}}, {"B", XW_LAYERFLAGS_LIGHTING, CRC_RASTERMODE_MULADD, 0xffffffff, {}}}, 0, false},
	};
	for (const CCase& Case : lCases)
	{
		spCXW_Surface spSurf = MakeSurface(Case.m_lLayers);
		spSurf->m_Requirements = int16(Case.m_Requirements);
		// The names "A" and "B" match no texture and no texture context is set up: the decision
		// rests on the layer descriptions alone.
		EXPECT_EQ(bool(spSurf->CreateMultiTextureVersion()), Case.m_bMade) << Case.m_pWhy;
	}
	// An alpha test that always passes, or a first layer whose pixels the second
	// redraws at equal depth, does not stand in the way.
	spCXW_Surface spSurf = MakeSurface({{"A", AC, 0, 0xffffffff, {}}, {"B", AC, 0, 0xffffffff, {}}});
	// Both layers carry ALPHACOMPARE, which the table shows refused on either one. The two
	// settings lift the obstacles separately: ALWAYS for the second layer, depth EQUAL for the
	// first.
	LayerOf(spSurf, 1).m_AlphaFunc = CRC_COMPARE_ALWAYS;
	LayerOf(spSurf, 1).m_ZFunc = CRC_COMPARE_EQUAL;
	EXPECT_TRUE(spSurf->CreateMultiTextureVersion());
	spCXW_Surface spTwoKeys = MakeSurface({{"A", 0, 0, 0xffffffff, {}}, {"B", 0, 0, 0xffffffff, {}}});
	// The first key frame still holds a valid pair, so the number of key frames is what causes the
	// refusal.
	spTwoKeys->m_lspSequences[0]->SetNumKeyFrames(2);
	EXPECT_FALSE(spTwoKeys->CreateMultiTextureVersion());
}

TEST_F(SurfacePrepare, OptimizeBuildsTheRecord)
{
	// The middle layer is invisible and has a different colour and raster mode. It must be skipped
	// before those are checked, or the surface would be refused for mixed colours.
	spCXW_Surface spSurf = MakeSurface({{"WALL", XW_LAYERFLAGS_LIGHTING, CRC_RASTERMODE_ALPHABLEND, 0x80402010, {"genenv2"}},
		{"BIG", XW_LAYERFLAGS_INVISIBLE, CRC_RASTERMODE_MULTIPLY, 0x01020304, {}},
		{"CUBE", XW_LAYERFLAGS_LIGHTING | XW_LAYERFLAGS_NOZWRITE, CRC_RASTERMODE_ONE_ALPHA, 0x80402010, {"GenEnv"}}});
	// Wider than 16 bits on purpose: the record keeps the low half, so 0x12345 is expected back as
	// 0x2345.
	LayerOf(spSurf, 0).m_TextureID = 0x12345;
	LayerOf(spSurf, 2).m_TextureID = 7;
	LayerOf(spSurf, 2).m_TexCoordSet = 2;
	TPtr<CXW_Surface> spOpt = spSurf->Optimize();
	ASSERT_TRUE(spOpt);
	// Init was not called, so the source has no flags of its own and OPTIMIZED stands alone.
	EXPECT_EQ(spOpt->m_Flags, uint32(XW_SURFFLAGS_OPTIMIZED));
	EXPECT_EQ(spOpt->m_Requirements, XW_SURFREQ_PS2);
	ASSERT_TRUE(spOpt->m_pOptimized);
	const CXW_SurfaceOptimized& R = *spOpt->m_pOptimized;
	EXPECT_EQ(R.m_Color, 0x80402010u);
	EXPECT_EQ(R.m_Lighting, 1);
	EXPECT_EQ(R.m_Four, 4);
	// Three layers give two stages. Stages are packed without gaps, while m_iLayer keeps the
	// source position, so the second stage reports layer 2.
	ASSERT_EQ(R.m_nStages, 2);
	EXPECT_EQ(R.m_lStages[0].m_TextureID, 0x2345);
	// The extra 0x200 is missing from the second stage, whose layer has NOZWRITE; the remaining
	// difference follows the raster mode.
	EXPECT_EQ(R.m_lStages[0].m_Blend, 0x8412 | 0x200);
	// The generator code follows the operator's name, compared without regard to case: "genenv2"
	// gives 12 and "GenEnv" gives 6.
	EXPECT_EQ(R.m_lStages[0].m_TexGen, 12);
	EXPECT_EQ(R.m_lStages[0].m_iLayer, 0);
	EXPECT_EQ(R.m_lStages[1].m_Blend, 0x8415);
	EXPECT_EQ(R.m_lStages[1].m_TexGen, 6);
	EXPECT_EQ(R.m_lStages[1].m_iLayer, 2);
	EXPECT_EQ(R.m_lStages[1].m_TexCoordSet, 2);
	// The record belongs to the returned surface; the source must not gain one.
	EXPECT_FALSE(spSurf->m_pOptimized);
}

TEST_F(SurfacePrepare, OptimizeRefusals)
{
	// Created before any call to Optimize, since the refusals are told apart by what reaches the
	// log.
	CLogCapture Log;
	struct CCase
	{
		// In the first row the colours differ by one in the lowest byte, so an exact match is
		// demanded. The last row has five identical plain layers, so their number is the one
		// ground for refusal.
		std::vector<CLayerDesc> m_lLayers;
		int m_Requirements;
		uint32 m_Flags;
		const char* m_pLog; // the line logged, or null for a silent refusal
	} lCases[] = {
		{{{"A", 0, 0, 0xff000000, {}}, {"B", 0, CRC_RASTERMODE_ADD, 0xff000001, {}}}, 0, 0,
			"WARNING: Surface 'SURF' was not optimized, because layer 1 uses different color (0xFF000001)"},
		{{{"A", 0, 0, 0xffffffff, {}}, {"B", XW_LAYERFLAGS_ALPHACOMPARE, 0, 0xffffffff, {}}}, 0, 0,
			"WARNING: Surface 'SURF' was not optimized, because it uses alpha-compare (layer 1)"},
		{{{"A", 0, CRC_RASTERMODE_MULTIPLY2, 0xffffffff, {}}}, 0, 0,
			"WARNING: Surface 'SURF' was not optimized, because it uses unsupported rastermode 'mul2' (layer 0)"},
		{{{"A", 0, 0, 0xffffffff, {"Scroll"}}}, 0, 0,
			"WARNING: Surface 'SURF' was not optimized, because it uses unsupported layer operation: 'Scroll'"},
		{{{"A", 0, 0, 0xffffffff, {}}, {"B", XW_LAYERFLAGS_LIGHTING, 0, 0xffffffff, {}}}, 0, 0, nullptr},
		{{{"A", XW_LAYERFLAGS_NOFOG, 0, 0xffffffff, {}}}, 0, 0, nullptr},
		{{{"A", 0, 0, 0xffffffff, {}}}, XW_SURFREQ_NV20, 0, nullptr},
		{{{"A", 0, 0, 0xffffffff, {}}}, 0, XW_SURFFLAGS_NOFOG, nullptr},
		{{}, 0, 0, nullptr},
		{{{"A", 0, 0, 0xffffffff, {}}, {"A", 0, 0, 0xffffffff, {}}, {"A", 0, 0, 0xffffffff, {}}, {"A", 0, 0, 0xffffffff, {}},
			 {"A", 0, 0, 0xffffffff, {}}},
			0, 0, nullptr},
	};
	for (const CCase& Case : lCases)
	{
		// Cleared for each case; otherwise a warning from an earlier row would spoil the check
		// that a silent refusal logs nothing.
		Log.Clear();
		spCXW_Surface spSurf = MakeSurface(Case.m_lLayers);
		spSurf->m_Requirements = int16(Case.m_Requirements);
		// Flags and requirements are assigned directly, without Init, so each row meets Optimize
		// with exactly the values it lists.
		spSurf->m_Flags = Case.m_Flags;
		EXPECT_FALSE(spSurf->Optimize()) << (Case.m_pLog ? Case.m_pLog : "silent");
		if (Case.m_pLog)
			EXPECT_TRUE(Log.Has(Case.m_pLog)) << Case.m_pLog;
		else
			EXPECT_TRUE(Log.Lines().empty());
	}
	// An operation of another state is not looked at.
	spCXW_Surface spSurf = MakeSurface({{"A", 0, 0, 0xffffffff, {"Scroll"}}});
	// "Scroll" was refused in the table while its state had the default value; changing the state
	// alone makes the same surface acceptable.
	LayerOf(spSurf, 0).m_lOper[0].m_State = 1;
	EXPECT_TRUE(spSurf->Optimize());
}
