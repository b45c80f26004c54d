# Counts what one pixel costs in an optimised SPIR-V fragment shader, from
# spirv-dis's text. Prints: texture reads, lane-ops (ALU, weighted as below),
# special-function ops (of the lane-ops), textures read.
#
# A lane-op is one arithmetic instruction on one component of its result:
# GPUs run shaders one component per lane (scalar SIMT: Intel's EUs in SIMD8
# or SIMD16, NVIDIA's warps), so a float3 add is three. A dot product costs
# one per component of its operands. Square roots, exponentials,
# logarithms, powers, trigonometry and divisions go to a special-function
# unit at a quarter of the rate: four lane-ops each per component. Moves,
# swizzles, loads and the building or taking apart of vectors are free.
{
	for (i = 1; i <= NF; i++)
		if ($i ~ /^Op/)
			break
	op = $i
	id = ($2 == "=") ? $1 : ""
	type = (id != "") ? $(i + 1) : ""
}
op == "OpTypeFloat" || op == "OpTypeInt" || op == "OpTypeBool" {
	n[id] = 1
	next
}
op == "OpTypeVector" {
	n[id] = $(i + 2)
	next
}
op == "OpTypeImage" {
	image_type[id] = 1
	next
}
op == "OpTypePointer" {
	pointee[id] = $(i + 2)
	next
}
op == "OpVariable" {
	if (pointee[type] in image_type)
		image_var[id] = 1
	next
}
op == "OpLoad" {
	if ($(i + 2) in image_var)
		loaded[id] = $(i + 2)
	else if (type in n)
		t[id] = type
	next
}
op == "OpSampledImage" {
	sampled[id] = loaded[$(i + 2)]
	next
}
op ~ /^OpImage(Sample|Fetch|Gather|Read)/ {
	tex++
	used[sampled[$(i + 2)]] = 1
	if (type in n)
		t[id] = type
	next
}
id != "" && (type in n) {
	t[id] = type
	width = n[type]
	if (op ~ /^(OpComposite|OpVectorShuffle|OpCopyObject|OpPhi|OpUndef|OpConstant|OpSpecConstant|OpAccessChain)/)
		next
	if (op == "OpDot") {
		alu += n[t[$(i + 2)]]
		next
	}
	if (op == "OpExtInst") {
		f = $(i + 3)
		if (f ~ /^(Sqrt|InverseSqrt|Exp|Exp2|Log|Log2|Pow|Sin|Cos|Tan|Asin|Acos|Atan|Atan2)$/) {
			alu += 4 * width
			sfu += 4 * width
		} else
			alu += width
		next
	}
	if (op == "OpFDiv" || op == "OpFRem" || op == "OpFMod") {
		alu += 4 * width
		sfu += 4 * width
		next
	}
	alu += width
}
END {
	textures = 0
	for (v in used)
		textures++
	printf "%d %d %d %d\n", tex, alu, sfu, textures
}
