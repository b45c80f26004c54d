# Reads one callgrind profile collected inside a render function and prints
# "calls total driver own libobs other" (instructions, Ir), the render
# function named by RENDER_FUNCTION.
# driver: everything at and below a call from host code (libobs, its
# plug-ins, our module) into Mesa, the GL dispatch libraries, LLVM or
# llvmpipe's generated code (object "???"). The driver never calls back into
# host code, so nothing is counted twice.
# own: the render function's own instructions; libobs: those of libobs and
# libobs-opengl; other: the rest outside the driver (the rest of the filter's
# module, libc, ...).
function resolve(ref,   id, rest) {
	if (match(ref, /^\([0-9]+\)/)) {
		id = substr(ref, 2, RLENGTH - 2)
		rest = substr(ref, RLENGTH + 1)
		sub(/^ +/, "", rest)
		if (rest != "")
			names[id] = rest
		return names[id]
	}
	return ref
}
function is_host(o) {
	return o ~ /(\/libobs[^\/]*\.so|\/obs-plugins\/|obs-tessaline-plugin\.so$)/
}
function is_driver(o) {
	return o == "???" || o ~ /(\/dri\/|libGL|libEGL|libgbm|libglapi)/ ||
		o ~ /(libgallium|libLLVM|libdrm|libxcb|libX11|libxshmfence)/
}
BEGIN { fname = ENVIRON["RENDER_FUNCTION"] }
/^ob=/ { ob = resolve(substr($0, 4)); next }
/^cob=/ { cob = resolve(substr($0, 5)); next }
/^cfn=/ {
	callee_fn = substr($0, 5)
	if (match(callee_fn, /^\([0-9]+\)/)) {
		id = substr(callee_fn, 2, RLENGTH - 2)
		rest = substr(callee_fn, RLENGTH + 1)
		sub(/^ +/, "", rest)
		if (rest != "")
			fnames[id] = rest
		callee_fn = fnames[id]
	}
	next
}
/^fn=/ {
	f = substr($0, 4)
	if (match(f, /^\([0-9]+\)/)) {
		id = substr(f, 2, RLENGTH - 2)
		rest = substr(f, RLENGTH + 1)
		sub(/^ +/, "", rest)
		if (rest != "")
			fnames[id] = rest
		f = fnames[id]
	}
	in_render = fname != "" && index(f, fname) == 1
	next
}
/^calls=/ {
	split(substr($0, 7), c, " ")
	call_count = c[1]
	in_call = 1
	next
}
/^[0-9+*-]/ {
	if (in_call) {
		callee = cob != "" ? cob : ob
		if (is_host(ob) && is_driver(callee))
			driver += $2
		if (fname != "" && index(callee_fn, fname) == 1 &&
		    is_host(ob))
			calls += call_count
		in_call = 0
		cob = ""
		next
	}
	total += $2
	if (in_render)
		own += $2
	else if (ob ~ /\/libobs(-opengl)?\.so/)
		obs += $2
	next
}
END {
	printf "%d %d %d %d %d %d\n", calls, total, driver, own, obs,
		total - driver - own - obs
}
