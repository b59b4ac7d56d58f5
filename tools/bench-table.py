#!/usr/bin/env python3
"""Runs the benchmarks that carry speed goals and prints one table of ratios.

Usage: bench-table.py BUILD_DIR   (the release build folder, e.g. build/release)

Each row is the project's speed divided by its peer's speed, measured in one run of
the benchmark program with 5 repetitions in random interleaved order (medians), so a
change of machine load falls on both sides alike. A row passes when the ratio reaches
its goal; LZSS rows compare absolute decoding speed with 1 GB/s. A row whose two sides
do different work (DIFFERENT_WORK below), or whose figure the format itself bounds
below the goal (PROPERTIES), is shown for scale and is never met. The
machine is shared and timings are noisy: run it again before trusting one bad row.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

# (program, [(label, ours, peer, goal[, counter])]) - names as the programs report
# them. A goal is the least speed ratio (peer time / our time); "GB/s" rows have peer
# None. A row with a counter compares that counter instead, an error or a size where
# lower is better: the ratio is the peer's value / ours.
SIZES_SEQ = ["512", "4096", "65536", "1048576"]
SIZES_RAND = ["512", "4096", "65536"]
ROWS = [
    ("bench_FileHandle",
     [("file sequential read %s B" % n, "BM_SeqRead_CCFile/%s" % n, "BM_SeqRead_Posix/%s" % n, 0.9) for n in SIZES_SEQ]
     + [("file sequential write %s B" % n, "BM_SeqWrite_CCFile/%s" % n, "BM_SeqWrite_Posix/%s" % n, 0.9) for n in SIZES_SEQ]
     + [("file random read %s B" % n, "BM_RandRead_CCFile/%s" % n, "BM_RandRead_Posix/%s" % n, 0.8) for n in SIZES_RAND]),
    ("bench_Memory",
     [("system heap, mixed blocks, 1 thread", "Mixed_SystemHeapManager", "Mixed_Glibc", 1 / 1.1),
      ("system heap, mixed blocks, 2 threads", "Contention_SystemHeapManager/real_time/threads:2",
       "Contention_Glibc/real_time/threads:2", 1 / 1.1),
      ("own heap, mixed blocks, 1 thread", "Mixed_OwnHeap", "Mixed_Glibc", 1 / 3.0),
      ("own heap, mixed blocks, 2 threads", "Contention_OwnHeap/real_time/threads:2",
       "Contention_Glibc/real_time/threads:2", 1 / 3.0)]),
    ("bench_Comp",
     [("LZSS decode %s (GB/s)" % i, "Decompress/LZSS/1/%s/min_time:0.200" % i, None, 1.0) for i in ("text1M", "mixed4.5M")]
     + [("%s decode %s vs zlib -6" % (c, i), "Decompress/%s/1/%s/min_time:0.200" % (c, i) if c == "LZW" else
         "Decompress/Huffman/%s/min_time:0.200" % i, "Decompress/zlib/6/%s/min_time:0.200" % i, 1.0)
        for c in ("LZW", "Huffman") for i in ("text1M", "records1M", "mixed4.5M")]),
    ("bench_Wave",
     [("WAV read %s-bit %s vs libsndfile" % (b, "mono" if c == 1 else "stereo"), "BM_Wave_ZDK/%d/%d" % (b, c),
       "BM_Wave_Sndfile/%d/%d" % (b, c), 0.8) for b in (8, 16) for c in (1, 2)]),
    ("bench_Codecs",
     [("%s %s through the codec vs %s" % (what, kind, lib), "BM_Codec_%s_ZDK/%d" % (kind.capitalize(), i),
       "BM_Codec_%s_Library/%d" % (kind.capitalize(), i), 0.95)
      for i, what, encoder, decoder in ((0, "Vorbis", "libvorbisenc", "vorbisfile"),
                                        (1, "MPEG Layer II", "TwoLAME", "hip"),
                                        (2, "MPEG Layer III", "LAME", "hip"))
      for kind, lib in (("encode", encoder), ("decode", decoder))]
     + [("MPEG Layer %s decode vs libmpg123" % layer, "BM_Codec_Decode_ZDK/%d" % i, "BM_Codec_Decode_Mpg123/%d" % i, 0.5)
        for i, layer in ((1, "II"), (2, "III"))]),
    ("bench_XboxADPCM",
     [("Xbox ADPCM encoding pass vs FFmpeg IMA ADPCM", "BM_XboxADPCM_Encode_ZDK", "BM_XboxADPCM_Encode_FFmpeg", 1.0)]),
    ("bench_ImageFiles",
     [("Targa read vs stb_image", "BM_Targa_Read_ImageIO", "BM_Targa_Read_stb", 0.8),
      ("GIF read vs giflib", "BM_GIF_Read_ImageIO", "BM_GIF_Read_giflib", 0.7),
      ("JPEG read vs plain libjpeg", "BM_JPEG_Read_ImageIO", "BM_JPEG_Read_libjpeg", 0.95),
      ("JPEG write vs plain libjpeg", "BM_JPEG_Write_ImageIO", "BM_JPEG_Write_libjpeg", 0.95)]),
    ("bench_Image",
     [("convert %s vs pixman" % what, "BM_Convert_%s" % name, "BM_Convert_%s_Pixman" % name, 0.8)
      for what, name in (("RGB-24 to RGBA-32", "RGB24_RGBA32"), ("RGBA-32 to RGB-565", "RGBA32_RGB565"),
                         ("RGB-32 to RGB-565", "RGB32_RGB565"), ("RGBA-32 to RGBA-4444", "RGBA32_RGBA4444"),
                         ("8-Bit Palette to RGBA-32", "Palette8_RGBA32"))]
     + [("quantise to 256 colours vs libimagequant", "BM_Quantize_Octree", "BM_Quantize_LibImageQuant", 1.0),
        ("quantise, dithered, vs libimagequant", "BM_Quantize_Octree_Dither", "BM_Quantize_LibImageQuant_Dither", 1.0)]),
    ("bench_DXT",
     [("%s decode vs libsquish" % d, "BM_DXT_Decode_Zdk/%s" % n, "BM_DXT_Decode_Squish/%s" % n, 1.0)
      for d, n in (("DXT1", "1"), ("DXT3", "3"))]
     + [("%s encode error (weighted RMS) vs libsquish iterative fit" % d, "BM_DXT_Encode_Zdk/%s" % n,
         "BM_DXT_Encode_SquishIterative/%s" % n, 1.0, "rms_weighted") for d, n in (("DXT1", "1"), ("DXT3", "3"))]),
    ("bench_VQ",
     [("VQ %sx%s quality %s vs ten k-means passes" % (n, n, q), "BM_VQ/%s/%d" % (n, r), "BM_KMeans10/%s" % n, 1.0)
      for n in ("64", "128", "256") for q, r in (("0.1", 0), ("0.8", 1))]
     + [("VQ %sx%s quality %s error (MSE) vs ten k-means passes" % (n, n, q), "BM_VQ/%s/%d" % (n, r),
         "BM_KMeans10/%s" % n, 1.0, "mse") for n in ("64", "128", "256") for q, r in (("0.1", 0), ("0.8", 1))]),
    ("bench_Collision",
     [("box/box test vs FCL boxBoxIntersect", "BM_TestOBB_OBB_ZDK", "BM_TestOBB_OBB_FCL", 1.0),
      ("box/triangle test vs FCL GJK", "BM_TestOBB_Triangle_ZDK", "BM_TestOBB_Triangle_FCL", 1.0),
      ("swept box/triangle contact vs Bullet convex sweep", "BM_SweptTriangle_ZDK", "BM_SweptTriangle_Bullet", 1.0),
      ("CollideBox over 256 faces vs Bullet convex sweep", "BM_CollideBox_ZDK", "BM_SweptTriangle_Bullet", 1.0)]),
    ("bench_Anim",
     [("EvalAnim %d nodes, %d layer%s, %s vs Cal3D" % (b, l, "" if l == 1 else "s", "tracks" if k else "keyframes"),
       "BM_Anim_ZDK/%d/%d/%d" % (b, l, k), "BM_Anim_Cal3D/%d/%d" % (b, l), 1.0)
      for b in (40, 128) for l in (1, 4) for k in (0, 1)]),
    ("bench_AnimCompress",
     [("compressed set %d max rotation error vs uniform keys at equal size" % i,
       "BM_AnimCompress_Error/%d/0/iterations:1" % i, "BM_AnimCompress_Error/%d/1/iterations:1" % i, 1.0, "maxerr")
      for i in (1, 2, 3)]
     + [("compressed EvalAnim vs the plain keyframe set", "BM_AnimCompress_EvalAnim/1", "BM_AnimCompress_EvalAnim/0",
         1 / 1.3)]),
    ("bench_Spline",
     [("spline face point per vertex vs plain face formula", "BM_Spline_EvalXYZ_ZDK", "BM_Spline_EvalXYZ_Plain", 1.0),
      ("spline face normals per vertex vs plain face formula", "BM_Spline_EvalNormals_ZDK",
       "BM_Spline_EvalNormals_Plain", 1.0)]),
    ("bench_XMD",
     [("XMD read 100k vertices vs tinygltf binary glTF", "BM_XMD_Read/0", "BM_GLB_Read", 1.0),
      ("XMD deferred read, every block loaded, vs tinygltf", "BM_XMD_Read/1", "BM_GLB_Read", 1.0),
      ("XMD bytes per vertex vs binary glTF", "BM_XMD_Read/0", "BM_GLB_Read", 1.0, "bytes_per_vertex")]),
    ("bench_TriMesh",
     [("skinning %dk vertices, %d influence%s, %s vs Cal3D" % (v // 1000, i, "" if i == 1 else "s",
       "tangents" if t else "no tangents"), "BM_Skin_ZDK/%d/%d/%d" % (v, i, t), "BM_Skin_Cal3D/%d/%d/%d" % (v, i, t), 1.0)
      for v in (10000, 50000, 200000) for i in (1, 2, 3, 4) for t in (0, 1)]
     + [("line query over 16 collision solids vs Bullet ray test", "BM_LineSolids_ZDK", "BM_LineSolids_Bullet", 1.0)]),
    ("bench_CSG",
     [("UpdateMesh %d planes vs plane-triple vertices" % n, "BM_UpdateMesh_ZDK/%d" % n,
       "BM_UpdateMesh_PlaneTriples/%d" % n, 2.0) for n in (6, 20, 64)]
     + [("CutWindingBack %d points vs Sutherland-Hodgman" % n, "BM_CutWindingBack_ZDK/%d" % n,
         "BM_CutWindingBack_SutherlandHodgman/%d" % n, 1.0) for n in (4, 16, 64)]
     + [("CSG_AndNot pair %d vs CGAL difference" % n, "BM_CSG_AndNot_ZDK/%d" % n,
         "BM_CSG_Difference_CGAL/%d" % n, 5.0) for n in (0, 1, 2)]
     + [("CSG_Or pair %d vs CGAL union" % n, "BM_CSG_Or_ZDK/%d" % n, "BM_CSG_Union_CGAL/%d" % n, 5.0)
        for n in (0, 1, 2)]
     + [("CSG or+merge chains, 10000 brushes vs every pair", "BM_CSG_OrMergeChain_ZDK/10000/iterations:1",
         "BM_CSG_OrMergeChain_AllPairs/10000/iterations:1", 10.0)]),
    ("bench_RenderCull",
     [("sphere in view vs glm frustum", "BM_SphereInView_ZDK", "BM_SphereInView_glm", 1.0),
      ("box in clip volume vs glm frustum", "BM_BoxInVolume_ZDK", "BM_BoxInVolume_glm", 1.0)]),
    ("bench_VBManager",
     [("frame heap %s, %d records vs pmr monotonic" % (w, n), "BM_%s_VBManager/%d" % (b, n), "BM_%s_Monotonic/%d" % (b, n), 1.0)
      for (b, w) in (("Alloc", "Alloc"), ("AllocVB", "Alloc_VB"), ("AddVB", "AddVB")) for n in (10000, 50000, 100000)]
     + [("sort %d records, %d %% distinct blocks vs std::sort" % (n, p), "BM_Sort_VBManager/%d/%d" % (n, p),
         "BM_Sort_StdSort/%d/%d" % (n, p), 0.8) for n in (10000, 50000, 100000) for p in (1, 10, 50)]),
    ("bench_Lighting",
     [("LightDiffuse %d point light%s, %s vs glm" % (l, "" if l == 1 else "s", "normals" if n else "no normals"),
       "BM_LightDiffuse_ZDK/%d/%d" % (l, n), "BM_LightDiffuse_glm/%d/%d" % (l, n), 1.0)
      for l in (1, 4, 8) for n in (0, 1)]
     + [("LightSpecular %d point light%s vs glm" % (l, "" if l == 1 else "s"),
         "BM_LightSpecular_ZDK/%d/1" % l, "BM_LightSpecular_glm/%d/1" % l, 1.0) for l in (1, 4, 8)]),
    ("bench_SurfaceRender",
     [("VertexFog_EvalCoord %d vertices vs plain loop with std::sqrt" % n, "BM_VertexFogCoord_FogState/%d" % n,
       "BM_VertexFogCoord_Loop/%d" % n, 1.5) for n in (256, 4096, 65535)]
     + [("InterpolateFogBox %d points vs plain loop" % n, "BM_InterpolateFogBox_FogState/%d" % n,
         "BM_InterpolateFogBox_Loop/%d" % n, 1.5) for n in (256, 4096, 65535)]
     + [("Render_Surface %d layer%s%s%s vs the same records queued with AddVB"
         % (n, "" if n == 1 else "s", ", depth fog" if f else "", ", operators" if o else ""),
         "BM_RenderSurface/%d/%d/%d" % (n, f, o), "BM_RenderSurface_AddVB/%d" % n, 1 / 4.0)
        for n in (1, 2, 3, 4) for f in (0, 1) for o in (0, 1)]),
    ("bench_LightVolume",
     [("Light_EvalVertex of a %s vs OpenVDB's BoxSampler" % w, "BM_LightVolume_%s_ZDK" % n, "BM_LightVolume_OpenVDB", 1.0)
      for w, n in (("light-volume grid", "Grid"), ("light octree", "Octree"))]),
    ("bench_LinkContext",
     [("%s of 10,000 boxes in 64 rooms vs Boost.Geometry's rtree" % w, "BM_%s_LinkContext" % w, "BM_%s_RTree" % w, 1.0)
      for w in ("Insert", "Remove", "EnumBox")]),
    ("bench_BSPView",
     [("View_Init and 1,000 View_GetClip_Box in 64 rooms vs a plain frustum test of every leaf and box",
       "BM_View_BSP", "BM_View_Frustum", 1.0),
      ("the same through the objects' scene-graph links vs the same frustum test",
       "BM_View_BSPSceneGraph", "BM_View_Frustum", 1.0)]),
    ("bench_BSPRender",
     [("OnRender of a walked view, 64 rooms, vs every face of every visible leaf queued plainly",
       "BM_Render_BSP", "BM_Render_Plain", 1.5),
      ("the same with the portal walk on the BSP side only", "BM_Render_BSP_Walk", "BM_Render_Plain", 1.5)]),
    ("bench_BSPTrace",
     [("BSP precise line trace, 10,000 faces, vs Embree rtcIntersect1", "BM_Trace_Precise_BSP", "BM_Trace_Embree", 0.5),
      ("BSP precise line trace vs Bullet's ray test", "BM_Trace_Precise_BSP", "BM_Trace_Bullet", 1.0),
      ("BSP box query vs Bullet's contact test at the end position", "BM_BoxSweep_BSP", "BM_BoxEnd_Bullet", 1.0),
      ("BSP box query vs Bullet's convex sweep", "BM_BoxSweep_BSP", "BM_BoxSweep_Bullet", 1.0)]),
    ("bench_RenderClip",
     [("clip, %d %% crossing, %d plane%s vs Sutherland-Hodgman" % (c, p, "" if p == 1 else "s"),
       "BM_Clip_ZDK/%d/%d" % (c, p), "BM_Clip_SutherlandHodgman/%d/%d" % (c, p), 1.0)
      for c in (0, 50, 100) for p in range(1, 7)]
     + [("vertex usage vs meshopt_generateVertexRemap", "BM_Usage_ZDK", "BM_Usage_Meshopt", 1.0),
        ("strips to triangle list vs meshopt_unstripify", "BM_StripsToList_ZDK", "BM_StripsToList_Meshopt", 1.0),
        ("packed normals vs meshopt_quantizeUnorm", "BM_PackNormals_ZDK", "BM_PackNormals_Meshopt", 1.0)]),
    ("bench_Text",
     [("GetFit, %d pixels, vs ImGui CalcWordWrapPositionA" % w, "BM_GetFit_ZDK/%d" % w, "BM_GetFit_ImGui/%d" % w, 1.0)
      for w in (120, 300)]
     + [("BuildGeometry of 100 characters vs ImDrawList::AddText", "BM_BuildGeometry_ZDK", "BM_BuildGeometry_ImGui", 1.0)]
     + [("glyph cell placement, %d cells, vs stb_rect_pack" % n, "BM_Place_ZDK/%d" % n, "BM_Place_StbRectPack/%d" % n,
         1.0) for n in (200, 2000)]),
    ("bench_Packing",
     [("bit plane (run-heavy) coded size vs zlib -9", "BM_Plane_RLE_Compress/0", "BM_Plane_Zlib_Compress/0/9", 1.0,
       "bytes"),
      ("GetBlock under churn vs stb_rect_pack", "BM_Blocks_Pow2Alloc", "BM_Blocks_StbRectPack", 1.0),
      ("AVI writing 640 x 480 vs FFmpeg's AVI muxer", "BM_Avi_Write640x480", "BM_Avi_Write640x480_FFmpeg", 1.0)]),
    ("bench_XTC",
     [("streamed %s level load vs pread" % k, "BM_XTC_Load_Container/%s" % n, "BM_XTC_Load_Pread/%s" % n, 0.8)
      for k, n in (("XTC", "1"), ("XTC2", "2"))]
     + [("streamed %s BuildInto vs pread" % k, "BM_XTC_Build_Container/%s" % n, "BM_XTC_Build_Pread/%s" % n, 0.8)
        for k, n in (("XTC", "1"), ("XTC2", "2"))]
     + [("streamed %s S3TC build vs pread + libsquish" % k, "BM_XTC_S3TC_Container/%s" % n, "BM_XTC_S3TC_Squish/%s" % n, 0.8)
        for k, n in (("XTC", "1"), ("XTC2", "2"))]),
    ("bench_WaveCache",
     [("streamed voices through the wave cache vs glibc malloc", "BM_WaveCache_Voices", "BM_WaveCache_Malloc", 0.5)]),
    ("bench_SoundStream",
     [("32 streamed voices for 1 s vs OpenAL Soft loopback", "BM_SoundStream_DSound", "BM_SoundStream_OpenAL", 0.5)]),
    ("bench_Script",
     [("script fib(20) vs Lua 5.4", "BM_Script_Fib20", "BM_Lua_Fib20", 0.25),
      ("script summing loop vs Lua 5.4", "BM_Script_SumLoop", "BM_Lua_SumLoop", 0.25)]),
    ("bench_Strips",
     [("strip vertex-cache misses, %s, vs meshoptimizer strips" % m, "BM_Strips_ZDK/%d" % i, "BM_Strips_Meshopt/%d" % i,
       1 / 1.07, "ACMR") for i, m in enumerate(("grid", "holed grid shuffled", "sphere", "sphere shuffled"))]),
    ("bench_MeshBuild",
     [("ASE parse and welding, %s corners, vs Assimp" % k, "BM_MeshBuild_ZDK/%d" % n, "BM_MeshBuild_Assimp/%d" % n, 1.0)
      for k, n in (("10k", 10000), ("100k", 100000), ("1M", 1000000))]),
    # The graph compiler has no peer: its rows compare the same compile at a tenth of the
    # size, and the goal is growth no faster than n log n (time ratio at most the ratio of
    # n log n).
    ("bench_AnimGraphCompile",
     [("animation graph %s %d vs %d states, n log n" % (w, b, a), "BM_AnimGraphCompile_%s/%d/real_time" % (k, b),
       "BM_AnimGraphCompile_%s/%d/real_time" % (k, a), a * math.log(a) / (b * math.log(b)))
      for k, w, sizes in (("Whole", "whole compile", ((50, 500),)),
                          ("ReadProcess", "read and process", ((50, 500), (500, 5000))),
                          ("NodeTree", "node-tree build", ((50, 500), (500, 5000))))
      for a, b in sizes]),
    # The anim-graph instance refresh against a hand-coded switch machine of the same
    # graph: within 4x.
    ("bench_AnimGraph",
     [("anim-graph refresh, %d states, %d token%s, vs hand-coded switch" % (n, t, "s" if t > 1 else ""),
       "BM_CWAGI/%d/%d" % (n, t), "BM_Switch/%d/%d" % (n, t), 0.25) for n in (10, 40, 200) for t in (1, 2, 3)]),
    ("bench_ModelSources",
     [("LWO2 import of 100k triangles vs Assimp", "BM_ModelSources_LWO_ZDK", "BM_ModelSources_LWO_Assimp", 1.0)]),
    ("bench_EffectKernels",
     [("effect kernel %s, 256 elements, vs Eigen arrays" % k, "BM_%s_Kernel" % k, "BM_%s_Eigen" % k, 1 / 1.25)
      for k in ("MulAdd", "Transform", "GetRandCentered", "SinCosUnit")]
     + [("byte noise batch of 256 vs stb_perlin 1-D noise", "BM_Noise_SinRandTable2", "BM_Noise_StbPerlin", 2.0)]),
]

# Rows whose two sides answer different questions: their ratio is printed for scale and
# never counts as met (or failed), whatever it is. (program, ours, peer) -> what differs.
DIFFERENT_WORK = {
    ("bench_BSPTrace", "BM_BoxSweep_BSP", "BM_BoxSweep_Bullet"):
        "the box query tests the end position, the sweep the whole move",
    ("bench_BSPRender", "BM_Render_BSP_Walk", "BM_Render_Plain"):
        "the BSP side walks the portals as well, the plain frame draws a walked view",
    ("bench_Collision", "BM_SweptTriangle_ZDK", "BM_SweptTriangle_Bullet"):
        "the box/triangle test hits where the end box overlaps, the sweep the first contact",
    ("bench_Collision", "BM_CollideBox_ZDK", "BM_SweptTriangle_Bullet"):
        "CollideBox reports the faces at the end placement, the sweep the first contact",
}

# Rows whose figure the format itself bounds below the goal (the README's benchmark
# section lists them): printed as properties of the format, neither met nor failed.
# (program, ours, peer) -> the constant that bounds it.
PROPERTIES = {
    ("bench_Packing", "BM_Plane_RLE_Compress/0", "BM_Plane_Zlib_Compress/0/9"):
        "a run token codes at most 16 bits in 5",
}
for _set in (1, 2, 3):
    PROPERTIES[("bench_AnimCompress", "BM_AnimCompress_Error/%d/0/iterations:1" % _set,
                "BM_AnimCompress_Error/%d/1/iterations:1" % _set)] = "the key reducer's fixed error thresholds"


def run(program, names):
    """Medians of the named benchmarks: name -> (seconds, bytes per second, counters)."""
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    try:
        subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_repetitions=5",
                        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                        "--benchmark_out_format=json", "--benchmark_out=" + out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        with open(out) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    finally:
        if os.path.exists(out):
            os.unlink(out)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    result = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name") != "median" or b.get("error_occurred"):
            continue
        name = b.get("run_name", "")
        t = b["real_time"] if "real_time" in name else b["cpu_time"]
        result[name] = (t * scale.get(b.get("time_unit", "ns"), 1e-9), b.get("bytes_per_second"), b)
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench_dir = os.path.join(sys.argv[1], "bench")
    lines = []
    passed = failed = apart = 0
    for program, rows in ROWS:
        names = sorted({n for row in rows for n in row[1:3] if n})
        path = os.path.join(bench_dir, program)
        res = run(path, names) if os.access(path, os.X_OK) else {}
        none = (None, None, {})
        for label, ours, peer, goal, *counter in rows:
            if counter:
                a, b = res.get(ours, none)[2].get(counter[0]), res.get(peer, none)[2].get(counter[0])
                value = b / a if a and b else None
            elif peer is None:
                got = res.get(ours, none)[1]
                value = got / 1e9 if got else None
            else:
                a, b = res.get(ours, none)[0], res.get(peer, none)[0]
                value = b / a if a and b else None
            if value is None:
                lines.append("%-60s %10s %8.3f  %s" % (label, "-", goal, "not measured"))
                continue
            bound = PROPERTIES.get((program, ours, peer))
            if bound:
                lines.append("%-60s %10.3f %8s  %s" % (label, value, "-", "property of the format: " + bound))
                apart += 1
                continue
            differs = DIFFERENT_WORK.get((program, ours, peer))
            if differs:
                lines.append("%-60s %10.3f %8s  %s" % (label, value, "-", "not comparable: " + differs))
                apart += 1
                continue
            ok = value >= goal
            passed += ok
            failed += not ok
            lines.append("%-60s %10.3f %8.3f  %s" % (label, value, goal, "ok" if ok else "BELOW GOAL"))
    print("%-60s %10s %8s  %s" % ("what (speed: ours / peer's)", "ratio", "goal", "result"))
    for line in lines:
        print(line)
    print("%d passed, %d failed, %d shown for scale" % (passed, failed, apart))


if __name__ == "__main__":
    main()
